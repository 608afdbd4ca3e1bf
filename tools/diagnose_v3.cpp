// The check-up's version-3 step: the user, its level, and when the agent
// refuses the digest or the privacy, the protocols that would work with the
// passphrases given.
#include <optional>

#include "snmp/usm.h"
#include "snmp/value.h"
#include "tools/diagnose_steps.h"

namespace kelvast::tools::checkup {

namespace {

// snmpUnknownContexts (RFC 3413's SNMP-TARGET-MIB).
const std::string kUnknownContexts = "1.3.6.1.6.3.12.1.5.0";

// Order in which a refused digest is tried again with the same passphrase. The summary of a
// fruitless search names the six protocols in its own text, so a change here must be carried over
// there.
constexpr TV3Auth kAuths[] = {TV3Auth::AuthMD5,    TV3Auth::AuthSHA1,   TV3Auth::AuthSHA224,
                              TV3Auth::AuthSHA256, TV3Auth::AuthSHA384, TV3Auth::AuthSHA512};
// AES first: what agents are set up with most.
constexpr TV3Priv kPrivs[] = {
    TV3Priv::PrivAES,          TV3Priv::PrivDES,          TV3Priv::PrivAES256, TV3Priv::PrivAES192,
    TV3Priv::PrivAES256Reeder, TV3Priv::PrivAES192Reeder, TV3Priv::Priv3DES};

// The name a person knows a counter of a Report by.
std::string CounterName(const std::string& oid) {
  static const std::pair<const char*, const char*> kNames[] = {
      {UsmStats::UnsupportedSecLevels, "usmStatsUnsupportedSecLevels"},
      {UsmStats::NotInTimeWindows, "usmStatsNotInTimeWindows"},
      {UsmStats::UnknownUserNames, "usmStatsUnknownUserNames"},
      {UsmStats::UnknownEngineIDs, "usmStatsUnknownEngineIDs"},
      {UsmStats::WrongDigests, "usmStatsWrongDigests"},
      {UsmStats::DecryptionErrors, "usmStatsDecryptionErrors"},
      {"1.3.6.1.6.3.12.1.4.0", "snmpUnavailableContexts"},
      {"1.3.6.1.6.3.12.1.5.0", "snmpUnknownContexts"}};
  for (const auto& [known, name] : kNames)
    if (oid == known) return name;
  return oid;
}

}  // namespace

// Reads the first variable of the last reply, so it has to be called before another request
// replaces that reply. A Report without variables gives empty too. The dotted form is what the
// UsmStats constants are compared with.
std::string Checkup::ReportCounter() {
  const TSNMPRec& r = Reply();
  if (r.PDUType != PduType::Report || r.VariableCount() == 0) return {};
  return Dotted(r.Variable(0).OidText);
}

// Sets the level in a copy, so the caller's user stays as it was. One try with the short trial
// wait keeps a row of trials quick, but a single lost datagram then comes out as Silence, just
// like an agent that drops the request.
Outcome Checkup::Trial(const TV3User& user, TV3Flags level) {
  Access a;
  a.Version = SnmpVersion::V3;
  a.User = user;
  a.User.Level = level;
  return Ask(a, PduType::GetRequest, {{kSysUpTime}}, TrialTimeout(), 0, 1);
}

// Narrows a refusal down in layers: the request as given, then the digest at authNoPriv, then the
// privacy on top of a digest the agent accepts. The counter and the flags authChecked, privSuspect
// and works carry the findings from stage to stage, and the summary is chosen from them at the
// end. Discovery must have filled FEngine before this runs.
void Checkup::StepCredentials() {
  TCheckStep s = SkippedStep("credentials");
  if (FGiven.Version != SnmpVersion::V3) {
    s.Summary = "Not a version-3 check-up (-v 3 -u USER checks a user).";
    Finish(std::move(s));
    return;
  }
  if (FGiven.User.Name.empty()) {
    s.Summary = "No user given (-u).";
    Finish(std::move(s));
    return;
  }
  if (FEngine.EngineID.empty()) {
    s.Summary = "Not run: the agent answers no version-3 engine discovery.";
    Finish(std::move(s));
    return;
  }
  const TV3User& given = FGiven.User;
  const std::string user = Quoted(given.Name);
  // Takes over the protocols that the trials find, while given refers to FGiven.User itself and
  // stays unchanged, so the texts can name both.
  TV3User working = given;
  bool works = false;
  std::vector<std::string> fixes;

  // The agent answered discovery: a few of its round trips are enough to wait.
  Outcome o = Ask(FGiven, PduType::GetRequest, {{kSysUpTime}}, TrialTimeout(), 0, 1);
  // Kept in a local because a later trial replaces the reply. It changes when a trial meets
  // another obstacle than the first request did.
  std::string counter = ReportCounter();
  const std::string asGiven =
      std::string("as given (") + V3LevelName(given.Level) +
      (Authenticates(given.Level) ? std::string(", ") + AuthProtocolName(given.AuthMode)
                                  : std::string()) +
      (given.Level == TV3Flags::AuthPriv ? std::string(", ") + PrivProtocolName(given.PrivMode)
                                         : std::string()) +
      ")";
  // Stopped leaves no line of evidence, since nothing was sent. An answer with an error status
  // still counts as an answer here.
  if (o == Outcome::Answer) {
    s.Evidence.push_back(asGiven + ": the agent answers" +
                         (Reply().ErrorStatus != 0
                              ? " with the error " + ErrorStatusName(Reply().ErrorStatus)
                              : std::string()));
  } else if (o == Outcome::Report) {
    s.Evidence.push_back(asGiven + ": the agent refuses with a Report of " + CounterName(counter));
  } else if (o == Outcome::Silence) {
    s.Evidence.push_back(asGiven + ": no answer");
  } else if (o != Outcome::Stopped) {
    s.Evidence.push_back(asGiven + ": " + FailureText());
  }

  // The digest: wrong for the protocol given, maybe right for another.
  bool authChecked = o == Outcome::Answer;
  // A decryption error arises after the digest has passed, but silence at authPriv can come from
  // either layer; the authNoPriv trial below tells the two apart.
  bool privSuspect = given.Level == TV3Flags::AuthPriv &&
                     (counter == UsmStats::DecryptionErrors || o == Outcome::Silence);
  if (privSuspect && counter != UsmStats::WrongDigests) {
    // Silence under privacy: is it the privacy or already the digest?
    const Outcome a = Trial(given, TV3Flags::AuthNoPriv);
    const std::string c = ReportCounter();
    if (a == Outcome::Answer || (a == Outcome::Report && c != UsmStats::WrongDigests)) {
      s.Evidence.push_back(std::string("authNoPriv with ") + AuthProtocolName(given.AuthMode) +
                           ": the digest is accepted, so the privacy is what fails");
      authChecked = true;
    } else if (a == Outcome::Report) {
      // The branch above took the other Reports, so this one is WrongDigests. Storing it starts
      // the search below: silence at authPriv and then WrongDigests at authNoPriv is handled like
      // WrongDigests at once.
      counter = c;
    } else {
      s.Evidence.push_back(std::string("authNoPriv with ") + AuthProtocolName(given.AuthMode) +
                           ": no answer either");
    }
  }
  if (counter == UsmStats::WrongDigests) {
    std::optional<TV3Auth> found;
    for (TV3Auth mode : kAuths) {
      // The protocol given has already failed. After a stop the loop runs through the rest without
      // sending, and the flags in FReport later tell an unfinished search from an exhausted one.
      if (mode == given.AuthMode || Stopped()) continue;
      TV3User u = given;
      u.AuthMode = mode;
      // Tried without privacy, so that a wrong privacy protocol or passphrase cannot hide a digest
      // that fits.
      const Outcome t = Trial(u, TV3Flags::AuthNoPriv);
      const std::string c = ReportCounter();
      // The agent looks up the user before it checks the digest, so UnknownUserNames says nothing
      // about the protocol tried. A Report from a later check, such as one about the context, does
      // show that the digest fits.
      if (t == Outcome::Answer || (t == Outcome::Report && c != UsmStats::WrongDigests &&
                                   c != UsmStats::UnknownUserNames)) {
        found = mode;
        break;
      }
      s.Evidence.push_back(std::string("authentication ") + AuthProtocolName(mode) +
                           ": wrong digest too");
    }
    if (found) {
      working.AuthMode = *found;
      authChecked = true;
      fixes.push_back(std::string("this passphrase is right for ") + AuthProtocolName(*found) +
                      ", not for " + AuthProtocolName(given.AuthMode) + " (-a " +
                      AuthProtocolName(*found) + ")");
      s.Evidence.push_back(std::string("authentication ") + AuthProtocolName(*found) +
                           ": the digest is accepted");
      if (given.Level == TV3Flags::AuthPriv) {
        // With the digest settled, the full level is tried again with the privacy protocol as
        // given. A Report other than a decryption error is taken to mean that the privacy passed,
        // and its counter replaces WrongDigests so that the summary names what still stands in the
        // way.
        const Outcome p = Trial(working, TV3Flags::AuthPriv);
        const std::string c = ReportCounter();
        if (p == Outcome::Answer || (p == Outcome::Report && c != UsmStats::DecryptionErrors)) {
          works = p == Outcome::Answer;
          counter = c;
        } else {
          privSuspect = true;
        }
      } else {
        works = true;
      }
    } else if (!FReport.Cancelled && !FReport.DeadlineReached && !FReport.BudgetUsedUp) {
      s.Verdict = TCheckVerdict::Problem;
      s.Summary = "The authentication passphrase of user " + user +
                  " is wrong: it fits none of the six authentication protocols (MD5, SHA, "
                  "SHA-224, SHA-256, SHA-384, SHA-512).";
    } else {
      // The search was cut short, so the passphrase cannot be called wrong.
      s.Verdict = TCheckVerdict::Problem;
      s.Summary = "The agent refuses the digest of user " + user +
                  "; not every other protocol could be tried.";
    }
  }
  // True when a trial, not the first request, got the digest accepted; the summary may then
  // suggest -l authNoPriv.
  const bool authAlone = authChecked && o != Outcome::Answer;
  if (privSuspect && authChecked && !works) {
    std::optional<TV3Priv> found;
    for (TV3Priv priv : kPrivs) {
      std::string unavailable;
      // A protocol that PrivAvailable turns down is passed over without a request or a line of
      // evidence.
      if (priv == given.PrivMode || Stopped() || !PrivAvailable(priv, unavailable)) continue;
      // Built on working, not on given: where the search above corrected the authentication
      // protocol, the old one would fail before the privacy is looked at.
      TV3User u = working;
      u.PrivMode = priv;
      const Outcome t = Trial(u, TV3Flags::AuthPriv);
      const std::string c = ReportCounter();
      if (t == Outcome::Answer || (t == Outcome::Report && c != UsmStats::DecryptionErrors &&
                                   c != UsmStats::WrongDigests)) {
        found = priv;
        // After a Report this is the obstacle left once the decryption has passed, so the summary
        // speaks of it and no longer of the decryption error. After an answer it is empty.
        counter = c;
        works = t == Outcome::Answer;
        break;
      }
      s.Evidence.push_back(std::string("privacy ") + PrivProtocolName(priv) + ": " +
                           (t == Outcome::Report ? "decryption error" : "no answer"));
    }
    if (found) {
      working.PrivMode = *found;
      fixes.push_back(std::string("the privacy passphrase works with ") + PrivProtocolName(*found) +
                      ", not with " + PrivProtocolName(given.PrivMode) + " (-x " +
                      PrivProtocolName(*found) + ")");
      s.Evidence.push_back(std::string("privacy ") + PrivProtocolName(*found) +
                           ": the agent answers");
    } else if (!FReport.Cancelled && !FReport.DeadlineReached && !FReport.BudgetUsedUp) {
      s.Verdict = TCheckVerdict::Problem;
      s.Summary = "No privacy protocol works with the privacy passphrase of user " + user +
                  (authAlone ? ", though authentication without privacy does" : "") +
                  ": the privacy passphrase is wrong, or the user has no privacy" +
                  (authAlone ? " (-l authNoPriv)." : ".");
    }
  }

  if (o == Outcome::Answer) works = true;
  // A Problem set above already has its more exact summary, which must not be overwritten.
  // Otherwise the counter is asked before the outcome, because it may come from a trial: a first
  // request met by silence is then explained by the later Report.
  if (!works && s.Verdict != TCheckVerdict::Problem) {
    s.Verdict = TCheckVerdict::Problem;
    if (counter == UsmStats::UnknownUserNames) {
      s.Summary = "The agent knows no user " + user + " (usmStatsUnknownUserNames).";
    } else if (counter == UsmStats::UnsupportedSecLevels) {
      s.Summary = "User " + user + " may not use the level " + V3LevelName(given.Level) +
                  " (usmStatsUnsupportedSecLevels)";
      if (given.Level == TV3Flags::AuthPriv) {
        // Replaces the reply but not counter, which chose this branch. A refusal for another
        // reason than the level also counts as having the lower level.
        const Outcome t = Trial(given, TV3Flags::AuthNoPriv);
        if (t == Outcome::Answer ||
            (t == Outcome::Report && ReportCounter() != UsmStats::UnsupportedSecLevels))
          s.Summary += ": it has authentication without privacy (-l authNoPriv)";
      }
      s.Summary += ".";
    } else if (counter == UsmStats::NotInTimeWindows) {
      s.Summary =
          "The agent refuses every request as outside its time window, even with the "
          "clock it reported: its engine time or boots do not hold still.";
    } else if (counter == UsmStats::UnknownEngineIDs) {
      s.Summary =
          "The agent does not take its own engine ID as discovered (usmStatsUnknownEngineIDs).";
    } else if (counter == kUnknownContexts || counter == "1.3.6.1.6.3.12.1.4.0") {
      s.Summary = "The agent has no context " + Quoted(FAgent.Context) + " (" +
                  CounterName(counter) + "); -n names the context.";
    } else if (!counter.empty()) {
      s.Summary =
          "The agent refuses user " + user + " with a Report of " + CounterName(counter) + ".";
    } else if (o == Outcome::Rejected) {
      s.Summary =
          "The agent's answers to user " + user + " fail the checks: " + FailureText() + ".";
    } else if (o == Outcome::Stopped || FReport.Cancelled || FReport.DeadlineReached ||
               FReport.BudgetUsedUp) {
      s.Summary = "The user could not be checked before " + StopReason() + ".";
    } else {
      s.Summary = "User " + user +
                  " gets no answer, though the agent answers engine discovery: a wrong privacy "
                  "passphrase, or the agent drops what this user sends.";
    }
  }
  // An agent may answer a context the user may not read (or that it does not
  // have) with authorizationError rather than a Report (RFC 3415 3.2).
  constexpr int32_t kAuthorizationError = 16;
  // When the first request was answered no trial has run, so the reply still is that first answer
  // and its error status can be read here. Clearing works keeps a refused context from becoming
  // the way in.
  if (works && o == Outcome::Answer && Reply().ErrorStatus == kAuthorizationError &&
      !FAgent.Context.empty()) {
    s.Verdict = TCheckVerdict::Problem;
    s.Summary = "The credentials work, but the agent refuses context " + Quoted(FAgent.Context) +
                " with authorizationError: the context does not exist there or user " + user +
                " may not read it (-n).";
    works = false;
  }
  if (works) {
    FAccess.Version = SnmpVersion::V3;
    FAccess.User = working;
    FAccessFound = true;
    // Access found by a trial is still a Problem, because the settings given do not work; the
    // fixes become the summary.
    if (fixes.empty()) {
      s.Verdict = TCheckVerdict::Ok;
      s.Summary =
          "User " + user + " works at " + V3LevelName(given.Level) +
          (Authenticates(given.Level) ? std::string(" with ") + AuthProtocolName(given.AuthMode)
                                      : std::string()) +
          (given.Level == TV3Flags::AuthPriv
               ? std::string(" and ") + PrivProtocolName(given.PrivMode)
               : std::string()) +
          ".";
    } else {
      s.Verdict = TCheckVerdict::Problem;
      std::string text;
      for (size_t k = 0; k < fixes.size(); ++k) text += (k == 0 ? "" : "; ") + fixes[k];
      // Both fix texts start with a small ASCII letter, here 't', which becomes 'T' (116 - 97 + 65
      // = 84). A fix that starts with anything else would come out garbled.
      text[0] = static_cast<char>(text[0] - 'a' + 'A');
      s.Summary = text + ".";
      FAccessNote = "read as user " + user + " with the protocols that work";
    }
    if (FEngine.Boots == 0 && FEngine.Time == 0 &&
        (Reply().AuthEngineBoots != 0 || Reply().AuthEngineTime != 0))
      s.Evidence.push_back(
          "discovery gave no clock (boots and time 0): the agent's Report that the request was "
          "not in its time window carried it, and the request went again");
    s.Evidence.push_back("the agent's clock: boots " + std::to_string(Reply().AuthEngineBoots) +
                         ", time " + std::to_string(Reply().AuthEngineTime) +
                         " s; the requests fall inside its time window");
    if (!FAgent.Context.empty())
      s.Evidence.push_back("context " + Quoted(FAgent.Context) + ": the agent answers");
  }
  // The command shows the protocols found, even where another obstacle remains; without a find it
  // repeats the user as given.
  Access shown = FGiven;
  shown.User = working;
  s.Commands.push_back(Lines(shown, "get", {kSysUpTime}));
  Finish(std::move(s));
  // Comes after FAccess is set, since reading the counters needs a way in. FCountersRead keeps an
  // earlier reading from being replaced.
  if (works && !FCountersRead) ReadCounters(FCountersBefore);
}

}  // namespace kelvast::tools::checkup
