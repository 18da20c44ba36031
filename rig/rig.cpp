#include "rig/rig.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/context.h"
#include "events/client.h"
#include "events/socket_loop.h"

namespace {

const char* const NotReachable = "radio not reachable";
const char* const ConnectedText = "radio connected";

// A whole number of at most MaxDigits digits, the whole text.
std::optional<long long> Digits(std::string_view Text, size_t MaxDigits) {
  if (Text.empty() || Text.size() > MaxDigits) return std::nullopt;
  long long Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return std::nullopt;
    Value = Value * 10 + (C - '0');
  }
  return Value;
}

// The code of the daemon's answer to a setting, "RPRT 0" or "RPRT -N";
// nothing for any other line.
std::optional<long> AnswerCode(std::string_view Line) {
  constexpr std::string_view Prefix = "RPRT ";
  if (Line.substr(0, Prefix.size()) != Prefix) return std::nullopt;
  Line.remove_prefix(Prefix.size());
  const bool Negative = !Line.empty() && Line.front() == '-';
  if (Negative) Line.remove_prefix(1);
  const auto Value = Digits(Line, 6);
  if (!Value) return std::nullopt;
  return static_cast<long>(Negative ? -*Value : *Value);
}

}  // namespace

cRig::cRig(cContext& Ctx, cSocketLoop& Loop, std::string Host, int Port)
    : cStateMachine(Ctx.StateMachines, Ctx.Clock, &STATE_LookingUp),
      Loop(Loop),
      Host(std::move(Host)),
      Port(Port),
      Status(NotReachable),
      ToldStatus(NotReachable) {
  STATE_LookingUp
      .On(eEvent::ENTER, [this] { StartLookup(); })
      .On(eEvent::TIMEOUT, [this] { LookupLate(); });

  STATE_Connecting
      .On(eEvent::ENTER, [this] { TimeoutInSeconds(ConnectBy - Clock.Monotonic()); })
      .On(eEvent::CONNECTED, [this] { Reached(); })
      .On(eEvent::REFUSED, [this] { Lost(); })
      .On(eEvent::TIMEOUT, [this] {
        if (!client::ConnectedInTime(*this, Socket)) Lost();
      });

  STATE_Ready
      .On(eEvent::ENTER, [this] { BeReady(); })
      .On(eEvent::EXIT, [this] { this->Loop.RemoveReader(Socket); })
      .On(eEvent::READY_TO_READ, [this] { ReadUnasked(); })
      .On(eEvent::TIMEOUT, [this] { Transition(&STATE_Reading); });

  STATE_Tuning
      .On(eEvent::ENTER, [this] { SendTune(); })
      .On(eEvent::EXIT, [this] { EndQuestion(); })
      .On(eEvent::READY_TO_WRITE, [this] { SendSome(); })
      .On(eEvent::READY_TO_READ, [this] { ReadTuneAnswers(); })
      .On(eEvent::TIMEOUT, [this] { AnswerLate(); });

  STATE_Reading
      .On(eEvent::ENTER, [this] { AskFrequency(); })
      .On(eEvent::EXIT, [this] { EndQuestion(); })
      .On(eEvent::READY_TO_WRITE, [this] { SendSome(); })
      .On(eEvent::READY_TO_READ, [this] { ReadFrequency(); })
      .On(eEvent::TIMEOUT, [this] { AnswerLate(); });

  STATE_Pause.On(eEvent::ENTER, [this] { TimeoutInSeconds(RetrySeconds); })
      .On(eEvent::TIMEOUT, [this] { Transition(&STATE_LookingUp); });
}

// The look-up and the connection share one deadline.
void cRig::StartLookup() {
  ConnectBy = Clock.Monotonic() + ConnectSeconds;
  if (Lookup.Start(Host, Port, false)) {
    DialFound();
    return;
  }
  TimeoutInSeconds(client::cNameLookup::PollSeconds);
}

void cRig::LookupLate() {
  net::cAddress Address;
  if (Lookup.Result(Address) != client::cNameLookup::eResult::Pending) {
    DialFound();
    return;
  }
  if (Clock.Monotonic() >= ConnectBy) {
    // Given up on, the look-up finishes in the background.
    Lookup.Forget();
    Lost();
    return;
  }
  TimeoutInSeconds(client::cNameLookup::PollSeconds);
}

void cRig::DialFound() {
  net::cAddress Address;
  const bool Found = Lookup.Result(Address) == client::cNameLookup::eResult::Found;
  Lookup.Forget();
  if (!Found || !Dial(Address)) Lost();
}

void cRig::Reached() {
  Loop.RemoveConnector(Socket);
  Connected = true;
  Status = ConnectedText;
  Transition(&STATE_Ready);
  Notify();
}

void cRig::BeReady() {
  bIncoming.clear();
  if (Pending) {
    Transition(&STATE_Tuning);
    return;
  }
  Loop.AddReader(Socket, this);
  AwaitReading();  // last: it may leave this state
}

// The daemon says nothing unasked; a read here is its close, or bytes that
// belong to no question: a daemon that talks unasked is left, and tried
// again after a pause, so that one that never stops costs nothing.
void cRig::ReadUnasked() {
  if (!Receive() || !bIncoming.empty()) Lost();
}

// The frequency and the mode go out together; the daemon answers each in
// turn, and each answer has its own deadline.
void cRig::SendTune() {
  Sending = Pending;
  Pending.reset();
  Answers = 0;
  Refusal.clear();
  Ask("F " + std::to_string(*Sending) + "\nM CW 0\n");
}

void cRig::ReadTuneAnswers() {
  if (!Receive()) {
    Lost();
    return;
  }
  const bool Fine = TakeAnswers();
  // Both answers in count, even with more behind them.
  if (Answers == 2) {
    Sending.reset();
    Status = Refusal.empty() ? ConnectedText : Refusal;
    // Where the radio went is read back at once.
    NextReadAt = Clock.Monotonic();
  }
  if (!Fine) {
    Lost();
    return;
  }
  if (Answers == 2) Transition(&STATE_Ready);
  Notify();
}

// One line back: the frequency in Hz, or the daemon's refusal.
void cRig::AskFrequency() {
  NextReadAt = Clock.Monotonic() + ReadEverySeconds;
  Ask("f\n");
}

void cRig::ReadFrequency() {
  bool Whole = false;
  if (!Receive() || !TakeFrequency(Whole)) {
    Lost();
    return;
  }
  if (!Whole) return;
  Transition(&STATE_Ready);
  Notify();
}

cRig::~cRig() { client::Close(Loop, Socket, false); }

void cRig::Ask(std::string Question) {
  bOutgoing = std::move(Question);
  Loop.AddReader(Socket, this);
  Loop.AddWriter(Socket, this);
  TimeoutInSeconds(AnswerSeconds);
}

void cRig::EndQuestion() {
  Loop.RemoveReader(Socket);
  Loop.RemoveWriter(Socket);
}

void cRig::AnswerLate() {
  // Answers that came while the program was busy elsewhere are no silence.
  if (Readable()) {
    SendEvent(eEvent::READY_TO_READ);
    return;
  }
  Lost();
}

void cRig::Tune(long long Hz) {
  if (Hz <= 0) return;
  Pending = Hz;
  if (State() == &STATE_Ready) Transition(&STATE_Tuning);
}

bool cRig::Reachable() const { return Connected; }
std::string cRig::StatusText() const { return Status; }
long long cRig::TunedHz() const { return Tuned; }
std::optional<long long> cRig::ReadHz() const { return Read; }

void cRig::KeepReading(bool On) {
  if (On == KeepingRead) return;
  KeepingRead = On;
  if (On) NextReadAt = Clock.Monotonic();
  // Its deadline follows the change.
  if (State() == &STATE_Ready) Transition(&STATE_Ready);
}

void cRig::AwaitReading() {
  if (!KeepingRead) return;
  const double Wait = NextReadAt - Clock.Monotonic();
  if (Wait <= 0)
    Transition(&STATE_Reading);
  else
    TimeoutInSeconds(Wait);
}

void cRig::SendSome() {
  const long Sent = net::Send(Socket, bOutgoing.data(), bOutgoing.size());
  if (Sent == net::WouldBlock) return;
  if (Sent < 0) {
    Lost();
    return;
  }
  bOutgoing.erase(0, static_cast<size_t>(Sent));
  if (bOutgoing.empty()) Loop.RemoveWriter(Socket);
}

bool cRig::Dial(const net::cAddress& Address) {
  const net::eStart Start = client::Dial(Loop, Socket, Address, true);
  if (Start == net::eStart::Failed) return false;
  Transition(&STATE_Connecting);
  if (Start == net::eStart::Connected)
    SendEvent(eEvent::CONNECTED);
  else
    Loop.AddConnector(Socket, this);
  return true;
}

bool cRig::Receive() { return client::Receive(Socket, bIncoming); }

bool cRig::TakeAnswers() {
  size_t End;
  while (Answers < 2 && (End = bIncoming.find('\n')) != std::string::npos) {
    std::string_view Line(bIncoming.data(), End);
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    const std::optional<long> Code = AnswerCode(Line);
    if (!Code) return false;
    const bool Frequency = Answers++ == 0;
    if (Frequency && *Code == 0) Tuned = *Sending;
    // The first refusal is the one shown.
    if (*Code != 0 && Refusal.empty())
      Refusal = fmt::format("radio refused {} (RPRT {})", Frequency ? "the frequency" : "CW", *Code);
    bIncoming.erase(0, End + 1);
    TimeoutInSeconds(AnswerSeconds);
  }
  // Anything after the second answer was not asked for.
  if (Answers == 2) return bIncoming.empty();
  return bIncoming.size() <= LongestLine;
}

bool cRig::TakeFrequency(bool& Whole) {
  const size_t End = bIncoming.find('\n');
  if (End == std::string::npos) return bIncoming.size() <= LongestLine;
  std::string_view Line(bIncoming.data(), End);
  if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  // Hz, as a whole number, or with decimals that are dropped.
  const std::string_view Units = Line.substr(0, Line.find('.'));
  const std::string_view Decimals =
      Units.size() < Line.size() ? Line.substr(Units.size() + 1) : std::string_view();
  const std::optional<long long> Hz = Digits(Units, 11);
  if (Hz && (Decimals.empty() || Digits(Decimals, 12))) {
    Read = *Hz > 0 ? std::optional<long long>(*Hz) : std::nullopt;
  } else if (AnswerCode(Line)) {
    Read.reset();  // the radio cannot say
  } else {
    return false;
  }
  Whole = true;
  // Anything after the answer was not asked for.
  return End + 1 == bIncoming.size();
}

void cRig::Lost() {
  client::Close(Loop, Socket, false);
  bIncoming.clear();
  bOutgoing.clear();
  if (Sending && !Pending) Pending = Sending;
  Sending.reset();
  Connected = false;
  Status = NotReachable;
  Read.reset();
  Transition(&STATE_Pause);
  Notify();
}

bool cRig::Readable() const { return client::Readable(Socket); }

void cRig::Notify() {
  if (Status == ToldStatus && Tuned == ToldTuned && Read == ToldRead) return;
  ToldStatus = Status;
  ToldTuned = Tuned;
  ToldRead = Read;
  if (WhenChanged) WhenChanged();
}
