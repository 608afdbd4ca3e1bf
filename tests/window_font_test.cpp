// The window's face on a machine that has only the fonts our scripts install
// (tests/with-installed-fonts): the face of the picture in the README.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <cstdlib>

#include "Unit1.h"
#include "window_support.h"

namespace {

const ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// docs/screenshot.png shows the window in this face.
const QString PictureFace = "Nimbus Sans";

TEST(WindowFontTest, InstalledFontsGiveThePicturesFace) {
  ASSERT_NE(std::getenv("FONTCONFIG_FILE"), nullptr) << "run through tests/with-installed-fonts";
  const QFontInfo face(KelvastWindowFont());
  // Qt names a face that two foundries give as "Family [foundry]".
  EXPECT_EQ(face.family().section(QStringLiteral(" ["), 0, 0).toStdString(),
            PictureFace.toStdString());
  EXPECT_EQ(face.pixelSize(), 10);
}

}  // namespace
