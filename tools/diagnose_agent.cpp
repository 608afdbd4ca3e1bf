// The check-up's steps that read and write through a way in that works: what
// the user may see, how the agent behaves, and the write test.
#include <algorithm>

#include "snmp/asn1util.h"
#include "snmp/usm.h"
#include "snmp/value.h"
#include "tools/diagnose_steps.h"
#include "tools/engineid.h"
#include "tools/format.h"

namespace kelvast::tools::checkup {

namespace {

struct Named {
  const char* Name;
  const char* Oid;
};

// StepView names the values of a reply by their position in this list and also uses the number 6,
// so a change of its length must be carried over there.
constexpr Named kSystem[] = {
    {"sysDescr.0", "1.3.6.1.2.1.1.1.0"},   {"sysObjectID.0", "1.3.6.1.2.1.1.2.0"},
    {"sysUpTime.0", "1.3.6.1.2.1.1.3.0"},  {"sysName.0", "1.3.6.1.2.1.1.5.0"},
    {"sysContact.0", "1.3.6.1.2.1.1.4.0"}, {"sysLocation.0", "1.3.6.1.2.1.1.6.0"}};

// StepView looks up "interfaces" and "ip" by these names, and its warning names the first visible
// entry, so both names and order matter.
constexpr Named kSubtrees[] = {{"system", "1.3.6.1.2.1.1"},  {"interfaces", "1.3.6.1.2.1.2"},
                               {"ip", "1.3.6.1.2.1.4"},      {"host resources", "1.3.6.1.2.1.25"},
                               {"entity", "1.3.6.1.2.1.47"}, {"enterprises", "1.3.6.1.4.1"}};

// Both readings are built from this list in this order, which lets StepBehaviour compare them
// index by index.
constexpr Named kCounters[] = {{"snmpInBadCommunityNames", "1.3.6.1.2.1.11.4.0"},
                               {"snmpInASNParseErrs", "1.3.6.1.2.1.11.6.0"},
                               {"usmStatsUnsupportedSecLevels", "1.3.6.1.6.3.15.1.1.1.0"},
                               {"usmStatsNotInTimeWindows", "1.3.6.1.6.3.15.1.1.2.0"},
                               {"usmStatsUnknownUserNames", "1.3.6.1.6.3.15.1.1.3.0"},
                               {"usmStatsUnknownEngineIDs", "1.3.6.1.6.3.15.1.1.4.0"},
                               {"usmStatsWrongDigests", "1.3.6.1.6.3.15.1.1.5.0"},
                               {"usmStatsDecryptionErrors", "1.3.6.1.6.3.15.1.1.6.0"}};

// Takes the nearest rank; the values must be sorted and must not be empty, or size() - 1 would
// wrap round. With 10 values the median is index 0.5 * 9 + 0.5 = 5, and the 95th percentile is
// 9.05, cut to index 9, the largest.
std::string Percentile(std::vector<double> sorted, double p) {
  const size_t k = std::min(sorted.size() - 1,
                            static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5));
  return Milliseconds(sorted[k]);
}

}  // namespace

// Gives a decoded value as text for an evidence line. An exception gives just its label, a long
// octet string is cut, and an object ID below enterprises also gets the enterprise number and, if
// known, its name.
std::string EvidenceText(const TSNMPMib& b, size_t longest) {
  SnmpBinding binding;
  DecodeBinding(b, binding);
  SnmpValue& v = binding.Value;
  if (v.Kind == ValueKind::Exception) return TypeLabel(v, OutputStyle{});
  OutputStyle style;
  style.Quick = true;
  style.OidForm = 'n';
  style.EscapeBreaks = true;
  // The limit counts raw bytes, not printed characters, so the cut comes before the formatting.
  // The flag is kept because the size no longer tells after the resize.
  const bool longer = v.Kind == ValueKind::OctetString && !v.Malformed && v.Bytes.size() > longest;
  if (longer) v.Bytes.resize(longest);
  std::string text = ValueText(v, style);
  if (longer) text += " ...";
  const OidArcs& arcs = v.Arcs;
  // More than 6 arcs are required because arcs[6], the enterprise number, is read below.
  if (v.Kind == ValueKind::ObjectId && arcs.size() > 6 && arcs[0] == 1 && arcs[1] == 3 &&
      arcs[2] == 6 && arcs[3] == 1 && arcs[4] == 4 && arcs[5] == 1) {
    const std::string name = EnterpriseName(arcs[6]);
    text += " (an object of ";
    text += name.empty() ? std::string("enterprise") : name + ", enterprise";
    text += ' ';
    text += std::to_string(arcs[6]);
    text += ')';
  }
  return text;
}

// Fills the list with all names first and then asks for the values in one GET. On each early
// return the entries are therefore still there, just not marked as known.
void Checkup::ReadCounters(std::vector<Counter>& counters) {
  // Set before the GET, so it says that a reading was tried, not that it worked; Known tells that
  // for each counter.
  FCountersRead = true;
  counters.clear();
  std::vector<Binding> bindings;
  for (const Named& c : kCounters) {
    counters.push_back({c.Name, c.Oid});
    bindings.push_back({c.Oid});
  }
  if (Ask(FAccess, PduType::GetRequest, bindings, FTimeoutMs) != Outcome::Answer) return;
  const TSNMPRec& r = Reply();
  // An error status concerns the whole request, so no single value is taken from such a reply.
  if (r.ErrorStatus != 0) return;
  for (int32_t i = 0; i < r.VariableCount(); ++i) {
    const TSNMPMib& b = r.Variable(i);
    // Passes over exceptions such as noSuchObject, which leaves a counter that the agent lacks
    // unknown instead of zero.
    if (b.ValueTag != BerTag::Counter32) continue;
    const std::string oid = Dotted(b.OidText);
    for (Counter& c : counters)
      if (c.Oid == oid) {
        c.Known = true;
        c.Value = ReadUnsigned(b.ValueText);
      }
  }
}

// Returns true when the step cannot read; the step is then already finished and moved from, so the
// caller must return at once. For a missing access it writes the summary itself, while after a
// stop it leaves the summary empty for Finish to fill in.
bool Checkup::Unreadable(TCheckStep& s) {
  if (FAccessFound && !Stopped()) return false;
  if (!FAccessFound)
    s.Summary = "Not run: no version, community or user gets an answer; see the steps above.";
  Finish(std::move(s));
  return true;
}

// Step 4: the system group, then which of the usual subtrees show anything.
void Checkup::StepView() {
  TCheckStep s = SkippedStep("view");
  if (Unreadable(s)) return;
  if (!FAccessNote.empty()) s.Evidence.push_back(FAccessNote);
  std::vector<Binding> system;
  for (const Named& n : kSystem) system.push_back({n.Oid});
  int readable = 0;
  Outcome o = Ask(FAccess, PduType::GetRequest, system, FTimeoutMs);
  if (o == Outcome::Answer && Reply().ErrorStatus == 0) {
    for (int32_t i = 0; i < Reply().VariableCount(); ++i) {
      const TSNMPMib& b = Reply().Variable(i);
      // The agent decides how many values it returns, so the bound keeps a longer reply from
      // reading past kSystem.
      const std::string name = i < 6 ? kSystem[i].Name : Dotted(b.OidText);
      // An exception is shown in the evidence but does not count as readable.
      if (!IsException(b.ValueTag)) ++readable;
      s.Evidence.push_back(name + ": " + EvidenceText(b));
    }
  } else if (o == Outcome::Answer) {
    // Version 1 names one object that failed for the whole request: ask for
    // each alone.
    for (const Named& n : kSystem) {
      // Without an answer the remaining objects are not asked for, which saves a full round of
      // timeouts for each.
      if (Ask(FAccess, PduType::GetRequest, {{n.Oid}}, FTimeoutMs) != Outcome::Answer) break;
      if (Reply().ErrorStatus != 0 || Reply().VariableCount() == 0) {
        s.Evidence.push_back(std::string(n.Name) + ": " + ErrorStatusName(Reply().ErrorStatus));
      } else {
        ++readable;
        s.Evidence.push_back(std::string(n.Name) + ": " + EvidenceText(Reply().Variable(0)));
      }
    }
  } else {
    s.Evidence.push_back("the system group: no answer");
  }

  std::vector<std::string> visible, hidden;
  for (const Named& t : kSubtrees) {
    // GETNEXT gives the first object after the subtree's root, wherever that is. For system,
    // 1.3.6.1.2.1.1.1.0 counts as a value, but 1.3.6.1.2.1.2.1.0 lies outside, which means that
    // system itself shows nothing.
    const Outcome n = Ask(FAccess, PduType::GetNextRequest, {{t.Oid}}, FTimeoutMs);
    // The subtrees not yet asked for go into neither list.
    if (n == Outcome::Stopped) break;
    const bool values = n == Outcome::Answer && Reply().ErrorStatus == 0 &&
                        Reply().VariableCount() > 0 && !IsException(Reply().Variable(0).ValueTag) &&
                        Under(Dotted(Reply().Variable(0).OidText), t.Oid);
    (values ? visible : hidden).push_back(t.Name);
    s.Evidence.push_back(std::string(t.Name) + " (" + t.Oid + "): " +
                         (values ? "answers with values"
                          : n == Outcome::Answer
                              ? "nothing (the view ends before it, or the agent lacks it)"
                              : "no answer"));
  }
  // Three names become "a, b and c", two become "a and b", and an empty list gives an empty text.
  auto join = [](const std::vector<std::string>& names) {
    std::string text;
    for (size_t k = 0; k < names.size(); ++k)
      text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
    return text;
  };
  const bool interfaces = std::find(visible.begin(), visible.end(), "interfaces") != visible.end();
  const bool ip = std::find(visible.begin(), visible.end(), "ip") != visible.end();
  // A problem needs both no readable system object and no visible subtree. Past that, either
  // interfaces or ip is enough for Ok, and a view with neither of them gets the warning.
  if (readable == 0 && visible.empty()) {
    s.Verdict = TCheckVerdict::Problem;
    s.Summary =
        "Nothing is visible: the agent answers, but its view for this community or user "
        "holds none of the usual objects.";
  } else if (!interfaces && !ip) {
    s.Verdict = TCheckVerdict::Warning;
    s.Summary = "The view ends early: " + join(visible) + " answer" +
                (visible.size() == 1 ? "s" : "") + ", " + join(hidden) +
                " show nothing (a view limited to " + (visible.empty() ? "nothing" : visible[0]) +
                ", or an agent without them).";
  } else {
    s.Verdict = TCheckVerdict::Ok;
    s.Summary = std::to_string(readable) + " of 6 system objects readable; " + join(visible) +
                " answer with values.";
  }
  s.Commands.push_back(
      Lines(FAccess, "get",
            {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.1.5.0"}));
  s.Commands.push_back(Lines(FAccess, "walk", {"1.3.6.1.2.1.1"}));
  Finish(std::move(s));
}

// Step 5: GETBULK, the largest answer before tooBig, a sample walk in order,
// response times, and the agent's counters.
void Checkup::StepBehaviour() {
  TCheckStep s = SkippedStep("behaviour");
  if (Unreadable(s)) return;
  std::vector<std::string> warnings, problems;
  // Version 1 has no GETBULK, so that test is left out and the sample walk uses GETNEXT.
  const bool bulk = FAccess.Version != SnmpVersion::V1;

  if (bulk) {
    const Outcome o = Ask(FAccess, PduType::GetBulkRequest, {{"1.3.6.1.2.1.1"}}, FTimeoutMs, 5);
    if (o == Outcome::Answer && Reply().ErrorStatus == 0) {
      const int32_t n = Reply().VariableCount();
      // One object with 5 repetitions allows at most 5 values in return. Fewer are fine, since an
      // agent may cut a GETBULK answer short.
      if (n > 5) {
        warnings.push_back("GETBULK sends more than asked");
        s.Evidence.push_back("GETBULK with max-repetitions 5: " + std::to_string(n) +
                             " objects, more than asked");
      } else {
        s.Evidence.push_back("GETBULK with max-repetitions 5: " + std::to_string(n) +
                             " objects (honoured)");
      }
    } else if (o == Outcome::Answer) {
      warnings.push_back("GETBULK is refused");
      s.Evidence.push_back("GETBULK: refused with " + ErrorStatusName(Reply().ErrorStatus));
    } else if (o != Outcome::Stopped) {
      warnings.push_back("GETBULK gets no answer");
      s.Evidence.push_back(
          "GETBULK: no answer (managers that walk with GETBULK will wait for timeouts)");
    }
    s.Commands.push_back(Lines(FAccess, "bulk", {"-Cr5", "1.3.6.1.2.1.1"}));
  }

  // The largest answer: GETs of sysDescr.0 N times, N growing until tooBig
  // (or silence), then halved between the last good and the first refused.
  {
    // good is the largest count that was answered and bad the last count that was not, with 0 for
    // none; together they bracket the limit.
    int32_t good = 0, bad = 0, badStatus = 0;
    size_t goodBytes = 0;
    bool silent = false;
    // Moves one end of the bracket according to the result. It makes a single try, so a size that
    // gets no answer costs one timeout.
    auto tryBindings = [&](int32_t n) {
      const std::vector<Binding> many(static_cast<size_t>(n), Binding{kSysDescr});
      const Outcome o = Ask(FAccess, PduType::GetRequest, many, FTimeoutMs, 0, 1);
      if (o == Outcome::Answer && Reply().ErrorStatus == 0) {
        good = n;
        // Taken at once, because the next request overwrites the size.
        goodBytes = ReplySize();
        return true;
      }
      bad = n;
      silent = o != Outcome::Answer;
      badStatus = silent ? 0 : Reply().ErrorStatus;
      return false;
    };
    // Grows until the first failure, then the loop below halves the gap. If 64 is answered and 256
    // refused, it tries 160 and, should that be refused too, 112. The widest gap, 256 to 1024, is
    // 768 and shrinks to 3 in eight halvings, so the count found can lie slightly below the
    // agent's real limit.
    for (int32_t n : {8, 64, 256, 1024}) {
      if (Stopped() || !tryBindings(n)) break;
    }
    // Silence tells nothing of the size (a slow agent, or one that drops what
    // it cannot send): only refusals are halved.
    for (int step = 0; step < 8 && !silent && bad > good + 1 && !Stopped(); ++step)
      tryBindings(good + (bad - good) / 2);
    if (good > 0 && bad == 0) {
      s.Evidence.push_back("answers of up to " + std::to_string(good) + " objects (" +
                           std::to_string(goodBytes) + " bytes) come without tooBig");
    } else if (good > 0) {
      s.Evidence.push_back("the largest answer: " + std::to_string(goodBytes) + " bytes (" +
                           std::to_string(good) + " objects); " + std::to_string(bad) +
                           " objects get " + (silent ? "no answer" : ErrorStatusName(badStatus)));
      if (silent) warnings.push_back("large answers are dropped instead of tooBig");
    } else if (bad > 0) {
      // Halving also works from a good of 0: refusals at 8, 4, 2 and 1 end with bad at 1.
      s.Evidence.push_back("even " + std::to_string(bad) + " objects get " +
                           (silent ? "no answer" : ErrorStatusName(badStatus)));
    }
  }
  // Reads whichever reply came last, so it must stay ahead of the requests of the sample walk.
  if (FAccess.Version == SnmpVersion::V3 && Reply().MaxSize > 0)
    s.Evidence.push_back("msgMaxSize: " + std::to_string(Reply().MaxSize) + " bytes");

  // A sample walk of mib-2, checked for order.
  {
    // The last OID received, from which the next request goes on; it starts at the root of mib-2.
    std::string previous = "1.3.6.1.2.1";
    int32_t seen = 0;
    bool loop = false;
    // Ends after 6 requests or 60 objects. GETBULK with 10 repetitions can reach 60, while GETNEXT
    // brings one object per request and so at most 6 with an agent that returns one value.
    for (int request = 0; request < 6 && seen < 60 && !loop && !Stopped(); ++request) {
      const Outcome o = bulk ? Ask(FAccess, PduType::GetBulkRequest, {{previous}}, FTimeoutMs, 10)
                             : Ask(FAccess, PduType::GetNextRequest, {{previous}}, FTimeoutMs);
      // Version 1 has no end-of-view value and reports the end as an error status, so this also
      // ends a walk in the ordinary way.
      if (o != Outcome::Answer || Reply().ErrorStatus != 0 || Reply().VariableCount() == 0) break;
      bool end = false;
      for (int32_t i = 0; i < Reply().VariableCount(); ++i) {
        const TSNMPMib& b = Reply().Variable(i);
        if (b.ValueTag == ExceptionTag::EndOfMibView) {
          end = true;
          break;
        }
        const std::string oid = Dotted(b.OidText);
        // The order must rise strictly, so the same OID twice counts as a loop too. Arcs are
        // compared because text would mislead: as a string, 1.3.6.1.2.1.10 sorts before
        // 1.3.6.1.2.1.2.
        if (!(OidArcsFromText(previous) < OidArcsFromText(oid))) {
          loop = true;
          problems.push_back("objects come out of order");
          s.Evidence.push_back("out of order: after " + previous + " the agent gave " + oid +
                               "; a walk would go round in a loop there");
          break;
        }
        previous = oid;
        ++seen;
      }
      if (end) break;
    }
    if (!loop)
      s.Evidence.push_back("a sample walk of " + std::to_string(seen) + " objects: in order");
    s.Commands.push_back(Lines(FAccess, bulk ? "bulkwalk" : "walk", {"1.3.6.1.2.1"}));
  }

  // Response times.
  {
    // Each GET gets a single try, so a lost one shows as unanswered instead of being hidden by a
    // retry.
    std::vector<double> times;
    for (int32_t k = 0; k < FSettings.TimedGets && !Stopped(); ++k)
      if (Ask(FAccess, PduType::GetRequest, {{kSysUpTime}}, FTimeoutMs, 0, 1) == Outcome::Answer)
        times.push_back(FLastRtt);
    if (!times.empty()) {
      // Percentile expects sorted values, and back() is the maximum only after this.
      std::sort(times.begin(), times.end());
      s.Evidence.push_back("response time over " + std::to_string(times.size()) + " GETs: median " +
                           Percentile(times, 0.5) + ", 95th percentile " + Percentile(times, 0.95) +
                           ", max " + Milliseconds(times.back()));
    }
    // Not reported after a stop, because GETs that were never sent would count as unanswered.
    if (static_cast<int32_t>(times.size()) < FSettings.TimedGets && !Stopped())
      s.Evidence.push_back(
          std::to_string(FSettings.TimedGets - static_cast<int32_t>(times.size())) + " of " +
          std::to_string(FSettings.TimedGets) + " GETs got no answer");
  }

  // The counters, before and after.
  if (FCountersRead && !Stopped()) {
    // A list of its own, so that the first reading stays available for the comparison.
    std::vector<Counter> after;
    ReadCounters(after);
    // The size test also covers a first reading that was never taken, whose list may be empty.
    for (size_t k = 0; k < after.size() && k < FCountersBefore.size(); ++k) {
      const Counter& a = after[k];
      const Counter& b = FCountersBefore[k];
      if (!a.Known) continue;
      // Without a value from before there is no difference to give, so the current one stands
      // alone.
      if (!b.Known) {
        s.Evidence.push_back(a.Name + ": " + std::to_string(a.Value));
      } else {
        // A smaller value afterwards, as a restart or the wrap of a 32-bit counter gives, is
        // reported as gone back instead of as a difference: 100 before and 130 after read "+30",
        // while 130 before and 5 after read "went back".
        s.Evidence.push_back(a.Name + ": " + std::to_string(b.Value) + " before, " +
                             std::to_string(a.Value) + " after (" +
                             (a.Value >= b.Value ? "+" + std::to_string(a.Value - b.Value)
                                                 : std::string("went back")) +
                             " during the check-up)");
      }
    }
  }

  auto join = [](const std::vector<std::string>& parts) {
    std::string text;
    for (size_t k = 0; k < parts.size(); ++k) text += (k == 0 ? "" : "; ") + parts[k];
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ".";
  };
  // Problems outrank warnings, and the summary then lists the problems alone; the warnings still
  // show through their evidence lines.
  if (!problems.empty()) {
    s.Verdict = TCheckVerdict::Problem;
    s.Summary = join(problems);
  } else if (!warnings.empty()) {
    s.Verdict = TCheckVerdict::Warning;
    s.Summary = join(warnings);
  } else {
    s.Verdict = TCheckVerdict::Ok;
    s.Summary = "The agent answers as a manager expects.";
  }
  Finish(std::move(s));
}

// Step 6: a SET of the object to the value it has.
void Checkup::StepWrite() {
  TCheckStep s = SkippedStep("write");
  if (!FSettings.WriteTest) {
    s.Summary = "Not asked (--write-test sets an object to the value it has).";
    Finish(std::move(s));
    return;
  }
  if (Unreadable(s)) return;
  const std::string& oid = FSettings.WriteOid;
  // The SET needs the current value and its type, so an object that cannot be read ends the step
  // before anything is written.
  const Outcome o = Ask(FAccess, PduType::GetRequest, {{oid}}, FTimeoutMs);
  if (o != Outcome::Answer || Reply().ErrorStatus != 0 || Reply().VariableCount() == 0 ||
      IsException(Reply().Variable(0).ValueTag)) {
    s.Verdict = TCheckVerdict::Problem;
    s.Summary = oid + " cannot be read, so it cannot be set to the value it has.";
    if (o == Outcome::Answer && Reply().VariableCount() > 0)
      s.Evidence.push_back(oid + ": " +
                           (Reply().ErrorStatus != 0 ? ErrorStatusName(Reply().ErrorStatus)
                                                     : EvidenceText(Reply().Variable(0))));
    Finish(std::move(s));
    return;
  }
  // Must be taken out before the SET, because Ask clears the reply. The value and tag go back just
  // as they came, without being decoded in between.
  const Binding value{oid, Reply().Variable(0).ValueText, Reply().Variable(0).ValueTag};
  s.Evidence.push_back(oid + " is " + EvidenceText(Reply().Variable(0)));
  // A try after a timeout sends the same value again, so it does not matter whether the agent
  // already took the first one.
  const Outcome set = Ask(FAccess, PduType::SetRequest, {value}, FTimeoutMs);
  if (set == Outcome::Answer && Reply().ErrorStatus == 0) {
    s.Verdict = TCheckVerdict::Ok;
    s.Summary = "The agent takes a SET of " + oid + " (to the value it had).";
  } else if (set == Outcome::Answer) {
    s.Verdict = TCheckVerdict::Problem;
    s.Summary = "The agent refuses the SET of " + oid + " with " +
                ErrorStatusName(Reply().ErrorStatus) +
                ": this community or user may not write it, or the object is read-only.";
  } else if (set == Outcome::Report) {
    s.Verdict = TCheckVerdict::Problem;
    s.Summary = "The agent refuses the SET of " + oid + " with a Report.";
  } else if (set != Outcome::Stopped) {
    // Silence, a refused port, a rejected reply and a failed send all end up here. A stopped SET
    // leaves the verdict at Skipped and the summary empty, and Finish then writes the reason.
    s.Verdict = TCheckVerdict::Problem;
    s.Summary = "The SET of " + oid +
                " gets no answer: agents often drop a SET of a community that may only read.";
  }
  // The type letters that Net-SNMP's snmpset takes, chosen by the tag that was read, so that the
  // shown command sends the same kind of value: a Gauge32 gives u and an INTEGER gives i.
  std::string type = value.Tag == BerTag::Integer       ? "i"
                     : value.Tag == BerTag::OctetString ? "s"
                     : value.Tag == BerTag::ObjectId    ? "o"
                     : value.Tag == BerTag::IpAddress   ? "a"
                     : value.Tag == BerTag::TimeTicks   ? "t"
                     : value.Tag == BerTag::Gauge32     ? "u"
                                                        : "s";
  s.Commands.push_back(
      Lines(FAccess, "set",
            {oid, type, value.Tag == BerTag::ObjectId ? Dotted(value.Value) : value.Value}));
  Finish(std::move(s));
}

}  // namespace kelvast::tools::checkup
