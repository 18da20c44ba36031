/*
 * Rates a contact by turning goal and target items into one rank and a list of reasons. WorthOf
 * sends each goal through GoalWorth, which picks rank and wording from how the item begins, and
 * keeps the highest rank seen. Targets come last, so their reasons follow those of the goals.
 */
#include "bandmap/worth.h"

#include <algorithm>

#include <fmt/format.h>

namespace {

bool StartsWith(std::string_view Text, std::string_view Start) {
  // A Text shorter than Start yields a shorter piece and compares unequal, so no length check is
  // needed.
  return Text.substr(0, Start.size()) == Start;
}

// The progress of the award an item belongs to ("Cx6" is of "C").
const cGoalProgress* ProgressOf(const std::vector<cGoalProgress>& Progress,
                                std::string_view Code) {
  for (const cGoalProgress& G : Progress)
    if (G.Code == Code) return &G;
  return nullptr;
}

// One goal item: its rank and its text.
std::pair<int, std::string> GoalWorth(const std::string& Item,
                                      const std::vector<cGoalProgress>& Progress,
                                      std::string_view State) {
  if (Item == "BRAG") return {1, "counts for Brag"};
  if (StartsWith(Item, "Q5Z/")) {
    // "Q5Z/SA (20m)"
    const size_t Open = Item.find(" (");
    // For "Q5Z/SA (20m)" Open is 6 and the size 12, so the band is the 12 - 6 - 4 = 2 characters
    // "20". The size check demands at least one character there.
    if (Open != std::string::npos && Item.size() > Open + 4 && Item.substr(Item.size() - 2) == "m)")
      return {3, fmt::format("{} on {} m", Item.substr(0, Open),
                             Item.substr(Open + 2, Item.size() - Open - 4))};
    return {3, Item};
  }
  if (StartsWith(Item, "WAS")) {
    const std::string Where = State.empty() ? "new state" : fmt::format("new state: {}", State);
    return {3, Item == "WAS" ? Where : fmt::format("{} ({})", Where, Item)};
  }
  if (StartsWith(Item, "P") && Item.find('(') != std::string::npos) {
    // "P(new +1812)" or "Px2(+22)"
    const size_t Open = Item.find('(');
    const std::string_view Inside =
        std::string_view(Item).substr(Open + 1, Item.size() - Open - 2);
    if (StartsWith(Inside, "new ")) return {2, fmt::format("new prefix: {} for P", Inside.substr(4))};
    return {1, fmt::format("{} for P", Inside)};
  }
  const char Class = Item.empty() ? ' ' : Item[0];
  if (Class == 'C' || Class == 'T' || Class == 'S') {
    // Only the first letter is looked up, so "Cx6" and "CXN" both use the progress of C. Without a
    // match, or with nothing remaining, the item's own text is shown.
    const cGoalProgress* G = ProgressOf(Progress, std::string(1, Class));
    if (G && G->Remaining == 1) return {3, fmt::format("completes {}", G->Next)};
    if (G && G->Remaining > 1)
      return {2, fmt::format("towards {}: {} more", G->Next, G->Remaining)};
    return {2, fmt::format("towards {}", Item)};
  }
  return {2, Item};
}

}  // namespace

cWorth WorthOf(const std::vector<std::string>& Goals, const std::vector<std::string>& Targets,
               const std::vector<cGoalProgress>& Progress, std::string_view State) {
  cWorth W;
  for (const std::string& Item : Goals) {
    auto [Rank, Text] = GoalWorth(Item, Progress, State);
    W.Rank = std::max(W.Rank, Rank);
    W.Gives.push_back(std::move(Text));
  }
  for (const std::string& Item : Targets) {
    // GoalWorth gives no rank above 3, so plain assignment cannot lower W.Rank.
    W.Rank = 3;
    W.Gives.push_back(fmt::format("they need you for {}", Item));
  }
  return W;
}
