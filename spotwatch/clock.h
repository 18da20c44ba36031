#pragma once

// Where the program reads the time and how it waits. Everything that looks at
// "now" takes a cClock, so tests can say what time it is.
class cClock {
 public:
  virtual ~cClock() = default;
  // Wall-clock seconds since the epoch, with a fraction.
  virtual double Now() const = 0;
  // Waits the given number of seconds (fractional allowed).
  virtual void Sleep(double Seconds) = 0;
};

// The real clock. An offset lets tests start the program at a chosen moment
// while time still runs at its normal pace (see SPOTWATCH_TEST_CLOCK).
class cSystemClock : public cClock {
 public:
  double Now() const override;
  void Sleep(double Seconds) override;
  // Makes Now() read Start at the moment of this call.
  void StartAt(double Start);

 private:
  double Offset = 0;
};

// A clock that only moves when told to; Sleep moves it forward.
class cFakeClock : public cClock {
 public:
  explicit cFakeClock(double Start = 0) : T(Start) {}
  double Now() const override { return T; }
  void Sleep(double Seconds) override { T += Seconds; }
  void Set(double Seconds) { T = Seconds; }
  void Advance(double Seconds) { T += Seconds; }

 private:
  double T;
};

// The calendar year of the local time zone at the clock's current moment.
int LocalYear(const cClock& Clock);
