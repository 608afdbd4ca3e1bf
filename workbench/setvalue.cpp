/*
 * Maps a MIB definition to what a set needs: a type letter, the choices to offer, and the number
 * behind a chosen label. EnumChoices writes the "label(number)" form that SetValueText reads back.
 */
#include "workbench/setvalue.h"

#include <QRegularExpression>

namespace kelvast::workbench {

QString SetTypeFor(mib::BaseType base) {
  switch (base) {
    case mib::BaseType::Integer:
      return QStringLiteral("i");
    case mib::BaseType::Unsigned32:
      return QStringLiteral("u");
    case mib::BaseType::Counter32:
      return QStringLiteral("c");
    case mib::BaseType::Gauge32:
      return QStringLiteral("g");
    case mib::BaseType::TimeTicks:
      return QStringLiteral("t");
    case mib::BaseType::IpAddress:
      return QStringLiteral("a");
    case mib::BaseType::ObjectId:
      return QStringLiteral("o");
    case mib::BaseType::Bits:
      return QStringLiteral("x");
    default:
      return QStringLiteral("s");
  }
}

QStringList EnumChoices(std::string_view enums) {
  QStringList choices;
  for (const mib::EnumItem& item : mib::ParseEnums(enums))
    choices.push_back(
        QString::fromUtf8(item.Label.data(), static_cast<qsizetype>(item.Label.size())) +
        QStringLiteral("(%1)").arg(item.Value));
  return choices;
}

// The label decides and a number in brackets is ignored: with up(1), both "up" and "up(7)" give
// "1". Plain "1" does not match the pattern, which wants a letter first, and comes back as typed,
// as does an unknown label.
QString SetValueText(std::string_view enums, const QString& typed) {
  const QString text = typed.trimmed();
  static const QRegularExpression labelled(
      QStringLiteral("^([A-Za-z][\\w-]*)(?:\\((-?\\d+)\\))?$"));
  const QRegularExpressionMatch m = labelled.match(text);
  if (enums.empty() || !m.hasMatch()) return typed;
  for (const mib::EnumItem& item : mib::ParseEnums(enums))
    if (QString::fromUtf8(item.Label.data(), static_cast<qsizetype>(item.Label.size())) ==
        m.captured(1))
      return QString::number(item.Value);
  return typed;
}

}  // namespace kelvast::workbench
