// Takes the run's observer away for as long as it lives: runs made again are not the user's.
// The time travel's reruns and its searches back (timetravel.cc, timetravel_search.cc) use it.
#pragma once

#include "control/execution.h"

namespace zuv {

class noObserver {
 public:
  noObserver(Execution& run, Observer* observer) : run_(run), observer_(observer) {
    run_.SetObserver(nullptr);
  }
  ~noObserver() { run_.SetObserver(observer_); }
  noObserver(const noObserver&) = delete;
  noObserver& operator=(const noObserver&) = delete;

 private:
  Execution& run_;
  Observer* observer_;
};

}  // namespace zuv
