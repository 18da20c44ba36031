#include "app/heartbeat.h"

#include <fmt/format.h>

#include "base/context.h"
#include "base/file_util.h"

cHeartbeat::cHeartbeat(cContext& Ctx, std::string Path)
    : cStateMachine(Ctx.StateMachines, Ctx.Clock, &STATE_Running), Path(std::move(Path)) {
  // A beat at the first turn a tenth of a second after the last: a
  // deadline of now would cut every wait of the loop short.
  STATE_Running.On(eEvent::ENTER, [this] { Beat(); }).On(eEvent::TIMEOUT, [this] { Beat(); });
}

void cHeartbeat::Beat() {
  std::string Why;
  WriteWholeFile(Path, fmt::format("{:.3f}\n", Clock.Monotonic()), Why);
  TimeoutInSeconds(BeatSeconds);
}
