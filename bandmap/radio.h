#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct cContext;
class cSocketLoop;

// What the band map needs of the radio: tune it, and say how it stands.
class cRadio {
 public:
  virtual ~cRadio() = default;
  virtual void Tune(long long Hz) = 0;
  virtual bool Reachable() const = 0;
  virtual std::string StatusText() const = 0;
  virtual long long TunedHz() const = 0;
  // While on (a page is open), the radio's frequency is read about once a
  // second; ReadHz is the last reading, unset when unknown.
  virtual void KeepReading(bool On) = 0;
  virtual std::optional<long long> ReadHz() const = 0;
  // Heard on the loop's thread whenever the status or the frequency changes.
  std::function<void()> WhenChanged;
};

// The radio of the RIG settings, spoken to through rigctld in the loop.
std::unique_ptr<cRadio> MakeRadio(cContext& Ctx, cSocketLoop& Loop);
