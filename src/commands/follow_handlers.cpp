/*
 * Passes the window-following commands to the follow module with the application as their only
 * input. Starting a pickup can fail with an error text; cancelling and stopping always answer
 * null.
 */
#include "commands/handlers.h"
#include "follow/follow.h"

namespace scorvel::commands::handlers {

CommandResult begin_follow_pickup(Invocation& in) {
  return done(follow::begin_follow_pickup(in.app));
}

CommandResult cancel_pickup(Invocation& in) {
  follow::cancel_pickup(in.app);
  return null_result();
}

CommandResult stop_follow(Invocation& in) {
  follow::stop_follow(in.app);
  return null_result();
}

CommandResult get_follow_status(Invocation& in) { return follow::to_json(follow::get_follow_status(in.app)); }

}  // namespace scorvel::commands::handlers
