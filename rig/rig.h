#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/state_machine.h"
#include "events/client.h"
#include "platform/net.h"

struct cContext;
class cSocketLoop;

// The radio, through Hamlib's network daemon rigctld, spoken to inside the
// socket loop with a deadline on every step: an absent or slow daemon never
// holds the program, and a lost connection is made again by itself.
class cRig : public cStateMachine {
 public:
  cRig(cContext& Ctx, cSocketLoop& Loop, std::string Host, int Port);
  ~cRig() override;

  // Asks the radio to go to Hz, in CW. Returns at once; a request not yet
  // sent is replaced by a newer one.
  void Tune(long long Hz);

  // Whether the daemon answered the last exchange.
  bool Reachable() const;
  // What the page shows of the radio, e.g. "radio not reachable".
  std::string StatusText() const;
  // The frequency of the last tune the radio confirmed (0: none yet).
  long long TunedHz() const;
  // While on, the radio's frequency is read about once a second (a tune
  // waiting goes first, and the frequency is read right after it); off, it
  // is asked no more.
  void KeepReading(bool On);
  // The frequency the radio last said it is on; unset when unknown.
  std::optional<long long> ReadHz() const;

  // Heard on the loop's thread whenever StatusText, TunedHz or ReadHz
  // changes.
  std::function<void()> WhenChanged;

  // How long a look-up and connection may take together, how long each
  // answer may take, and the pause before connecting again after a failure.
  static constexpr double ConnectSeconds = 3;
  static constexpr double AnswerSeconds = 2;
  static constexpr double RetrySeconds = 5;
  // How often the frequency is read while KeepReading is on.
  static constexpr double ReadEverySeconds = 1;
  // Bytes held while waiting for a line end; the daemon's answers are short.
  static constexpr size_t LongestLine = 4096;

 private:
  // Where the connection stands: looking up the name, connecting, connected
  // with nothing to do, a tune sent and its answers awaited, the frequency
  // asked and its answer awaited, or waiting to try again.
  cState STATE_LookingUp{"STATE_LookingUp"};
  cState STATE_Connecting{"STATE_Connecting"};
  cState STATE_Ready{"STATE_Ready"};
  cState STATE_Tuning{"STATE_Tuning"};
  cState STATE_Reading{"STATE_Reading"};
  cState STATE_Pause{"STATE_Pause"};

  // What each state does at its events, in the order of the states.
  // Looking up: an address in numbers is dialled at once, a name once its
  // look-up is in, both within ConnectSeconds.
  void StartLookup();
  void LookupLate();
  void DialFound();
  void Reached();
  // Ready: a tune waiting goes first, else the next reading is awaited.
  void BeReady();
  void ReadUnasked();
  void SendTune();
  void ReadTuneAnswers();
  void AskFrequency();
  void ReadFrequency();

  // Starts connecting to Address; false when that failed at once.
  bool Dial(const net::cAddress& Address);
  // Reads what the socket has; false when the daemon closed or the
  // connection broke.
  bool Receive();
  // Handles every whole answer line received; false when one is not an
  // answer the daemon gives, too much came without a line end, or anything
  // came after the second answer.
  bool TakeAnswers();
  // Takes the answer to a reading of the frequency, once whole; false when
  // it is no answer the daemon gives, too long, or followed by more.
  bool TakeFrequency(bool& Whole);
  // Sends what the socket takes of bOutgoing; the connection is lost when
  // it broke.
  void SendSome();
  // Sends a question to the daemon and waits for its answer, within
  // AnswerSeconds; EndQuestion stops waiting. AnswerLate: the time is up.
  void Ask(std::string Question);
  void EndQuestion();
  void AnswerLate();
  // In STATE_Ready: when the next reading is due, while reading is on.
  void AwaitReading();
  // The connection is gone or useless: close it, tell the page, and try
  // again after a pause. An unconfirmed tune is sent again then, unless a
  // newer one replaced it.
  void Lost();
  // Whether data (or the daemon's close) waits in the socket.
  bool Readable() const;
  // Tells WhenChanged when what the page shows differs from what it was
  // last told. Called last in a handler: the listener may call Tune.
  void Notify();

  cSocketLoop& Loop;
  const std::string Host;
  const int Port;

  int Socket = -1;
  client::cNameLookup Lookup;
  // When the look-up and connection must be done by (monotonic).
  double ConnectBy = 0;
  std::string bIncoming;
  std::string bOutgoing;

  // The tune waiting to be sent, and the one sent and not yet answered.
  std::optional<long long> Pending;
  std::optional<long long> Sending;
  // Answers received to the tune under way (frequency, then mode).
  int Answers = 0;
  // What the daemon refused of the tune under way, for the page.
  std::string Refusal;

  // Whether the frequency is read, and when next (monotonic).
  bool KeepingRead = false;
  double NextReadAt = 0;

  bool Connected = false;
  std::string Status;
  long long Tuned = 0;
  std::optional<long long> Read;
  // What WhenChanged was last told.
  std::string ToldStatus;
  long long ToldTuned = 0;
  std::optional<long long> ToldRead;
};
