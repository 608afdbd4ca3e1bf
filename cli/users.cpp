// The users file of listen and simulate, and the users their options name.
#include "cli/users.h"

#include <map>
#include <sstream>

#include "cli/commands.h"
#include "net/file.h"
#include "tools/format.h"
#include "tools/session.h"

namespace kelvast::cli {

namespace {

// Splits a users-file line into words: blanks separate them, double quotes
// keep blanks inside one (with \" and \\ inside the quotes). False when a
// quote is left open.
bool Words(const std::string& line, std::vector<std::string>& words) {
  // The caller reuses one vector for every line, so words of the line before must go first.
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A # begins a comment only where a word would begin: in "pass#1" it is part of the word. The
    // length test also ends a line that has trailing blanks.
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    // A quote opens a quoted word only as its first character; in ab"c it is an ordinary
    // character.
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // The character after a backslash is taken as it is, so \" gives a quote that does not
        // close the word. A backslash that ends the line is kept, and the word then counts as
        // unclosed.
        if (c == '\\' && i < line.size()) c = line[i++];
        word += c;
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    // Empty words are kept too: "" in quotes yields one, which is why the reader has to check for
    // an empty user name.
    words.push_back(word);
  }
  return true;
}

// The names -l, -a and -x take, read as the options read them.
bool LevelNamed(const std::string& text, TV3Flags& level) {
  // The Read functions return a message, empty on success. The text of the message is dropped
  // here, because ReadUsersFile writes its own with file and line.
  return ReadLevel(text, level).empty();
}

bool AuthNamed(const std::string& text, TV3Auth& mode) {
  AuthProtocol protocol = AuthProtocol::MD5;
  // On failure mode keeps its old value; protocol's starting value is never passed on.
  if (!ReadAuthProtocol(text, protocol).empty()) return false;
  mode = LibraryAuth(protocol);
  return true;
}

bool PrivNamed(const std::string& text, TV3Priv& mode) {
  PrivProtocol protocol = PrivProtocol::AES;
  if (!ReadPrivProtocol(text, protocol).empty()) return false;
  mode = LibraryPriv(protocol);
  return true;
}

// What a users file may hold: far more users than any test needs.
constexpr size_t kMaxUsersFile = 4u << 20;
// The longest user name (RFC 3414: usmUserName is 1 to 32 octets).
constexpr size_t kMaxUserName = 32;

}  // namespace

// ServedUsers passes the same vector as alreadyNamed and users. That works because the names are
// copied into lineOf before anything is appended, so keep that order. On an error, users from
// earlier lines stay in the vector.
bool ReadUsersFile(const std::string& path, const std::vector<TV3User>& alreadyNamed,
                   std::vector<TV3User>& users, std::string& error) {
  std::string text;
  FileReadRules rules;
  rules.MaxBytes = kMaxUsersFile;
  if (!ReadRegularFile(path, rules, text, error)) {
    error = "cannot read the users file " + path + ": " + error;
    return false;
  }
  // Left in place, these three octets would become part of the first word of the file.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    error = path + ":1: the file starts with a byte-order mark; save it as plain text without one";
    return false;
  }
  std::map<std::string, int> lineOf;  // user name -> the line that names it
  // Lines count from 1, so 0 is free to mark a user given with -u.
  for (const TV3User& u : alreadyNamed) lineOf[u.Name] = 0;
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> w;
  for (int number = 1; std::getline(in, line); ++number) {
    // getline removes only the line feed. The carriage return of a CRLF file would otherwise end
    // up in the last word, often a passphrase.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (!Words(line, w)) {
      error = where + "a quote is not closed";
      return false;
    }
    // Blank and comment lines are skipped but still counted, so the numbers in messages match the
    // file.
    if (w.empty()) continue;
    TV3User u;
    u.Name = w[0];
    if (u.Name.empty() || u.Name.size() > kMaxUserName) {
      error = where + "a user name has 1 to " + std::to_string(kMaxUserName) + " characters" +
              (u.Name.empty() ? "" : " (this one has " + std::to_string(u.Name.size()) + ")");
      return false;
    }
    // emplace leaves an existing entry alone, so for a repeated name seen points to the first
    // definition, whose line the message gives.
    const auto [seen, fresh] = lineOf.emplace(u.Name, number);
    if (!fresh) {
      error = where + "user " + JsonString(u.Name) + " is already " +
              (seen->second == 0 ? std::string("given with -u")
                                 : "defined on line " + std::to_string(seen->second));
      return false;
    }
    if (w.size() < 2 || !LevelNamed(w[1], u.Level)) {
      error = where + "expected USER LEVEL [AUTH-PROTOCOL PASSPHRASE [PRIV-PROTOCOL PASSPHRASE]]";
      return false;
    }
    const size_t words = u.Level == TV3Flags::NoAuthNoPriv ? 2
                         : u.Level == TV3Flags::AuthNoPriv ? 4
                                                           : 6;
    // A user at AuthNoPriv may also carry a privacy protocol and passphrase; they are checked and
    // stored while Level stays as written.
    if (w.size() != words && !(u.Level == TV3Flags::AuthNoPriv && w.size() == 6)) {
      error = where + "level " + w[1] + " takes " + std::to_string(words) +
              " words (quote a passphrase that has blanks)";
      return false;
    }
    // Only 2, 4 or 6 words get this far, so w[3] exists here and w[5] exists in the next block.
    if (w.size() >= 4) {
      if (!AuthNamed(w[2], u.AuthMode) || w[3].size() < 8) {
        error = where + "unknown authentication protocol or a passphrase shorter than 8 characters";
        return false;
      }
      u.AuthPassword = w[3];
    }
    if (w.size() == 6) {
      if (!PrivNamed(w[4], u.PrivMode) || w[5].size() < 8) {
        error = where + "unknown privacy protocol or a passphrase shorter than 8 characters";
        return false;
      }
      u.PrivPassword = w[5];
    }
    users.push_back(u);
  }
  return true;
}

bool ServedUsers(const Options& o, std::vector<TV3User>& users, std::ostream& err,
                 std::string& error) {
  // This user goes in first, so that a line of the file with the same name is refused as a
  // duplicate.
  if (!o.User.empty()) users.push_back(OptionsUser(o));
  if (o.UsersFile.empty()) return true;
  if (!ReadUsersFile(o.UsersFile, users, users, error)) return false;
  // Open permissions only bring a warning; the users already read are still served.
  if (OthersMayAccess(o.UsersFile))
    err << kMessagePrefix << "warning: the users file " << o.UsersFile
        << " holds passwords and others may read it (chmod 600)\n";
  return true;
}

}  // namespace kelvast::cli
