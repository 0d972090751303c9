// Each test's obrindelctl runs keep what one run leaves the next (the reply ports' rests) in a
// folder of that test's own: a test sees what its own runs left, never another test's, which
// would have its runs wait for ports that test used.
#include "tests/support/ScratchFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace obrindel::testing {
namespace {

class FreshRuntimeFolder : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    folder = std::make_unique<ScratchFolder>();
    setenv("XDG_RUNTIME_DIR", folder->Path().c_str(), 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    unsetenv("XDG_RUNTIME_DIR");
    folder.reset();
  }

 private:
  std::unique_ptr<ScratchFolder> folder;
};

// Before the tests run, as the program's objects are made.
const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRuntimeFolder);
  return true;
}();

}  // namespace
}  // namespace obrindel::testing
