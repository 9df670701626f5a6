// The scripted answers of a recording window: each chooser or dialog it is
// asked to show takes the next answer off its script, and once the script
// has run out the user is taken to have cancelled.
#pragma once

#include <deque>
#include <optional>

namespace qm::ui::test {

template <typename Answer>
std::optional<Answer> NextAnswer(std::deque<std::optional<Answer>>& script) {
  if (script.empty()) return std::nullopt;
  std::optional<Answer> next = std::move(script.front());
  script.pop_front();
  return next;
}

}  // namespace qm::ui::test
