/*
 * Lets the band map use the rig client cRig as its cRadio: each call is handed to the one cRig,
 * built from the RIG settings' host and port.
 */
#include "bandmap/radio.h"

#include "base/context.h"
#include "rig/rig.h"

namespace {

class cRigRadio : public cRadio {
 public:
  cRigRadio(cContext& Ctx, cSocketLoop& Loop)
      : Rig(Ctx, Loop, Ctx.Settings.RIG.HOST, Ctx.Settings.RIG.PORT) {
    // The listener is looked up at each change, so one set after construction is heard too.
    Rig.WhenChanged = [this] {
      if (WhenChanged) WhenChanged();
    };
  }
  void Tune(long long Hz) override { Rig.Tune(Hz); }
  bool Reachable() const override { return Rig.Reachable(); }
  std::string StatusText() const override { return Rig.StatusText(); }
  long long TunedHz() const override { return Rig.TunedHz(); }
  void KeepReading(bool On) override { Rig.KeepReading(On); }
  std::optional<long long> ReadHz() const override { return Rig.ReadHz(); }

 private:
  cRig Rig;
};

}  // namespace

std::unique_ptr<cRadio> MakeRadio(cContext& Ctx, cSocketLoop& Loop) {
  return std::make_unique<cRigRadio>(Ctx, Loop);
}
