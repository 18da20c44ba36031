#pragma once

// Where the program reads the time and how it waits. Everything that looks at
// "now" takes a cClock, so tests can say what time it is.
//
// There are two readings. The wall clock is for what the user reads: times
// and dates printed, ages, the month and the sprint checks, award dates. It
// can be stepped at any moment (a machine without a clock battery setting
// itself once it reaches a time server). Every deadline, period and wait
// runs on the monotonic reading instead, which only moves forward at the
// rate of real time, so a step of the wall clock moves none of them.
class cClock {
 public:
  virtual ~cClock() = default;
  // Wall-clock seconds since the epoch, with a fraction.
  virtual double Now() const = 0;
  // Seconds since an arbitrary start; never goes back.
  virtual double Monotonic() const = 0;
  // Waits the given number of seconds (fractional allowed).
  virtual void Sleep(double Seconds) = 0;
};

// The real clock. An offset lets tests start the program at a chosen moment
// while time still runs at its normal pace (see SPOTWATCH_TEST_CLOCK).
class cSystemClock : public cClock {
 public:
  double Now() const override;
  double Monotonic() const override;
  void Sleep(double Seconds) override;
  // Makes Now() read Start at the moment of this call.
  void StartAt(double Start);

 private:
  double Offset = 0;
};

// A clock that only moves when told to. Both readings start at Start;
// Sleep and Advance move both, Set puts both at a moment (as a new clock
// would read), and StepWall moves the wall reading alone.
class cFakeClock : public cClock {
 public:
  explicit cFakeClock(double Start = 0) : T(Start), M(Start) {}
  double Now() const override { return T; }
  double Monotonic() const override { return M; }
  void Sleep(double Seconds) override { Advance(Seconds); }
  void Set(double Seconds) { T = M = Seconds; }
  void Advance(double Seconds) {
    T += Seconds;
    M += Seconds;
  }
  void StepWall(double Seconds) { T += Seconds; }

 private:
  double T, M;
};

// The calendar year of the local time zone at the clock's current moment.
int LocalYear(const cClock& Clock);
