#pragma once

#include <string>

namespace obrindel::testing {

// A pipe standing in for standard error or output: the program writes into one end, the test
// reads the other.
class Pipe {
 public:
  Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe();

  int WriteEnd() const { return ends[1]; }

  // Fills the pipe, so that the next write would have to wait for a reader.
  void Fill();
  // Everything in the pipe now, without the filling; does not wait.
  std::string Drain();
  // Nobody reads any more: writes fail.
  void CloseReader();

 private:
  int ends[2] = {-1, -1};
};

}  // namespace obrindel::testing
