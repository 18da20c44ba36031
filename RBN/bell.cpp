/*
 * Weighs the caller's findings about a station against the settings, keeping no state.
 */
#include "RBN/bell.h"

#include "base/context.h"
#include "base/text.h"

// With BeepCondition empty nothing rings, even for a friend.
bool RingsTheBell(const cContext& Ctx, const std::string& CallSign, bool Goals, bool Targets) {
  const std::vector<std::string>& Condition = Ctx.BeepCondition;
  return Ctx.Settings.NOTIFICATION.ENABLED &&
         ((Contains(Ctx.Settings.FRIENDS, CallSign) && Contains(Condition, "friends")) ||
          (Goals && Contains(Condition, "goals")) || (Targets && Contains(Condition, "targets")));
}
