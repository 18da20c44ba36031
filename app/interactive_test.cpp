// The answers of the look-up mode show the club's data without its control
// characters, as the display would, and with its UTF-8.

#include "app/interactive.h"

#include <gtest/gtest.h>

#include "testing/awards_fixture.h"

namespace {

class LookupsTest : public cAwardsTest {};

TEST_F(LookupsTest, AMemberIsShownWithoutControlCharactersOfTheClubsData) {
  AddMember({"W1AA", "812", "Ren\u00e9e", "MA"});
  AddMember({"W2BB", "813", "\x1b]0;x\x07" "Bo\x1b[2Jb", "NY\t"});
  Tally({});
  Lookups(Ctx, "W1AA W2BB");
  EXPECT_EQ(OutputLines(), (std::vector<std::string>{
                               "  W1AA - (  812      Ren\u00e9e      MA); You don't need to work each other.",
                               "  W2BB - (  813      ]0;xBo NY); You don't need to work each other.",
                               "",
                           }));
}

}  // namespace
