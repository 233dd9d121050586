#pragma once
// Checks of the program's own rules, on in debug builds (the tests' builds) and compiled
// away in release builds: views are mutated, laid out and drawn on the main thread
// only; one send of a request ends in one outcome. A broken rule prints what was broken
// and stops the program, so that a test run cannot pass over it; a test that breaks a
// rule on purpose installs a handler that records the message instead.

#include <functional>
#include <string>

namespace kit {

#ifdef NDEBUG
inline constexpr bool kRuleChecks = false;
#else
inline constexpr bool kRuleChecks = true;
#endif

// Reports a broken rule to the installed handler, or else writes it to standard error
// and aborts.
void ruleBroken(const std::string& message);

// Installs the handler of broken rules of the application context in force (null: abort
// again) and returns the one it replaces. A new context has none.
using RuleHandler = std::function<void(const std::string& message)>;
RuleHandler setRuleHandler(RuleHandler handler);

// Debug builds: a broken rule unless the caller runs on the main thread. `what` names
// the operation ("View::setNeedsLayout").
void checkMainThreadSlow(const char* what);
inline void checkMainThread(const char* what) {
    if constexpr (kRuleChecks) checkMainThreadSlow(what);
}

}  // namespace kit
