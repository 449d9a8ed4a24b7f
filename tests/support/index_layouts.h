// The index layouts a board keeps beside a base (the .NDX alone, the .IDX
// alone, both), as velmora-base create's options: the one list every test
// that runs on each layout goes through.
#pragma once

#include <string>
#include <vector>

namespace velmora::testing {

struct IndexLayout {
  const char* name;
  std::vector<std::string> options;  ///< velmora-base create's
};

inline const IndexLayout kIndexLayouts[] = {
    {".NDX alone", {}}, {".IDX alone", {"--idx", "--no-ndx"}}, {"both indexes", {"--idx"}}};

}  // namespace velmora::testing
