// GCC 12 at -O3 takes some string concatenations for overlapping copies
// (-Wrestrict, GCC bug 105329); the texts built here are plain.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "cli/translate.h"

#include "cli/commands.h"
#include "tools/names.h"

namespace kelvast::cli {

namespace {

bool LooksNumeric(const std::string& text) {
  for (char c : text)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return !text.empty();
}

// "{ iso(1) org(3) ... system(1) 1 }": the path to the object, named where
// names are known, the object's own arc last.
std::string Registration(const mib::MibTree& names, mib::ArcSpan oid) {
  std::string text = "{";
  mib::Arcs prefix;
  // Testing i + 1 < size, not i < size - 1, keeps an empty oid from wrapping the unsigned
  // subtraction round. For arcs 1, 3, 6 the loop handles 1 and 3, looking up the prefixes 1 and
  // then 1.3.
  for (size_t i = 0; i + 1 < oid.size(); ++i) {
    prefix.push_back(oid[i]);
    const mib::MibObject* p = names.Exact(prefix);
    text += " ";
    if (p != nullptr)
      text += std::string(p->Name) + "(" + std::to_string(oid[i]) + ")";
    else
      text += std::to_string(oid[i]);
  }
  // back() must not be called on an empty span; an empty oid gives "{ }".
  if (!oid.empty()) text += " " + std::to_string(oid.back());
  return text + " }";
}

std::string ListText(std::string_view list) {
  std::string text;
  // A list stored as "a,b" comes out as "a, b"; other characters pass unchanged.
  for (char c : list) text += c == ',' ? std::string(", ") : std::string(1, c);
  return text;
}

void Details(const mib::MibTree& names, const mib::MibObject& o, std::string& out) {
  const bool objectType = o.Kind == mib::NodeKind::Scalar || o.Kind == mib::NodeKind::Column ||
                          o.Kind == mib::NodeKind::Table || o.Kind == mib::NodeKind::Row;
  out += std::string(o.Name);
  if (objectType)
    out += " OBJECT-TYPE\n";
  else if (o.Kind == mib::NodeKind::Notification)
    out += " NOTIFICATION-TYPE\n";
  else
    out += " OBJECT IDENTIFIER\n";
  out += "  -- FROM\t" + std::string(o.Module) + "\n";
  const std::string_view base = mib::BaseTypeName(o.Base);
  // The convention is named only when it adds something to the SYNTAX line below: not when it
  // equals the base type's name, and not for an Integer32 with an enumeration, whose values are
  // listed there anyway.
  if (!o.Syntax.empty() && o.Syntax != base && !(o.Syntax == "Integer32" && !o.Enums.empty()))
    out += "  -- TEXTUAL CONVENTION " + std::string(o.Syntax) + "\n";
  if (o.Base != mib::BaseType::None) {
    out += "  SYNTAX\t" + std::string(base);
    if (!o.Enums.empty()) out += " {" + ListText(o.Enums) + "}";
    out += "\n";
  } else if (o.Kind == mib::NodeKind::Table) {
    out += "  SYNTAX\tSEQUENCE OF\n";
  }
  if (!o.Hint.empty()) out += "  DISPLAY-HINT\t\"" + std::string(o.Hint) + "\"\n";
  if (!o.Units.empty()) out += "  UNITS\t\"" + std::string(o.Units) + "\"\n";
  if (!o.Access.empty()) out += "  MAX-ACCESS\t" + std::string(o.Access) + "\n";
  // A plain node's status is left out even when it is set, while its description is still printed.
  if (!o.Status.empty() && (objectType || o.Kind == mib::NodeKind::Notification))
    out += "  STATUS\t" + std::string(o.Status) + "\n";
  if (!o.Description.empty()) out += "  DESCRIPTION\t\"" + std::string(o.Description) + "\"\n";
  // An object that carries both clauses shows only AUGMENTS.
  if (!o.Augments.empty())
    out += "  AUGMENTS\t{ " + std::string(o.Augments) + " }\n";
  else if (!o.Index.empty())
    out += "  INDEX\t\t{ " + std::string(o.Implied ? "IMPLIED " : "") + ListText(o.Index) + " }\n";
  if (!o.Objects.empty()) out += "  OBJECTS\t{ " + ListText(o.Objects) + " }\n";
  out += "::= " + Registration(names, o.Oid) + "\n";
}

}  // namespace

int RunTranslate(const std::vector<std::string>& texts, const TranslateOptions& options,
                 std::ostream& out, std::ostream& err) {
  const mib::MibTree& names = Names();
  int status = 0;
  // Results collect here and are written in batches. They have to be handed to out before an error
  // message is written and again at the end, or lines would be lost or come out of turn.
  std::string pending;
  mib::Arcs arcs;
  std::string error;
  for (const std::string& text : texts) {
    if (!names.Parse(text, arcs, error)) {
      out << pending;
      pending.clear();
      err << "kelvast-snmp: " << error << '\n';
      // The status stays 2 even when later texts translate, and the failed text gets no line on
      // out.
      status = 2;
      continue;
    }
    char form = options.Form;
    if (form == 0) form = LooksNumeric(text) ? 'S' : 'n';
    pending += NamedOid(arcs, form, options.NumericIndex);
    pending += '\n';
    if (options.Details) {
      size_t matched = 0;
      // Details prints the found object's own Oid, so arcs typed beyond it, such as an instance's
      // .0, show in the line above but not after "::=". When no object is found, the translated
      // line stands alone.
      if (const mib::MibObject* o = names.Longest(arcs, matched)) Details(names, *o, pending);
    }
    // The size is tested after a whole entry is added, so the buffer can pass 65536 by the length
    // of one entry; no entry is split by this test.
    if (pending.size() > 65536) {
      out << pending;
      pending.clear();
    }
  }
  out << pending;
  out.flush();
  return status;
}

namespace {

int RunTranslateCommand(const Options& o, const RunContext& ctx) {
  TranslateOptions t;
  t.Form = o.Style.OidForm;
  t.Details = o.Details;
  t.NumericIndex = o.Style.NumericIndex;
  return RunTranslate(o.Oids, t, ctx.Out, ctx.Err);
}

bool TakeTranslateArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  if (args.empty()) {
    error = "translate takes one or more names or object identifiers";
    return false;
  }
  // The texts are kept as typed. They are parsed only in RunTranslate, so one bad name costs one
  // message and not the whole command.
  o.Oids = std::move(args);
  return true;
}

}  // namespace

CommandInfo TranslateCommandInfo() {
  return {Command::Translate, TakeTranslateArgs, RunTranslateCommand};
}

}  // namespace kelvast::cli
