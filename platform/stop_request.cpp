/*
 * Keeps a per-thread chain of scopes linked through outer_, with the innermost in current;
 * StopRequested asks only that scope and remembers its first true answer in stopped_.
 */
#include "platform/stop_request.h"

#include <utility>

namespace velmora::platform {
namespace {

thread_local StopCheckScope* current = nullptr;

}  // namespace

bool StopRequested() {
  StopCheckScope* scope = current;
  if (scope == nullptr) return false;
  if (!scope->stopped_ && scope->check_ && scope->check_()) scope->stopped_ = true;
  return scope->stopped_;
}

StopCheckScope::StopCheckScope(std::function<bool()> check)
    : check_(std::move(check)), outer_(current) {
  current = this;
}

StopCheckScope::~StopCheckScope() { current = outer_; }

}  // namespace velmora::platform
