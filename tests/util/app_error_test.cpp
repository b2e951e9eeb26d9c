/*
 * Checks the texts an AppError gives: the display line with its prefix, the debug form, and the
 * system's wording behind an I/O error. The cases build errors through the factory functions and
 * compare kind(), display() and app_error_to_string(); errno_text() and error_code_text() are then
 * tested on their own.
 */
#include "util/app_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

namespace scorvel {
namespace {

TEST(AppError, DisplayTextsOfEveryKind) {
  struct Case {
    AppError error;
    AppError::Kind kind;
    std::string display;
  };
  // Other is the one kind shown without a prefix.
  const Case cases[] = {
      {AppError::config("bad file"), AppError::Kind::Config, "Config error: bad file"},
      {AppError::shortcut("taken"), AppError::Kind::Shortcut, "Shortcut error: taken"},
      {AppError::clipboard("busy"), AppError::Kind::Clipboard, "Clipboard error: busy"},
      {AppError::window("gone"), AppError::Kind::Window, "Window error: gone"},
      {AppError::io(IoError::custom("disk full")), AppError::Kind::Io, "IO error: disk full"},
      {AppError::other("URL not allowed"), AppError::Kind::Other, "URL not allowed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(app_error_to_string(c.error), c.display);
  }
  // The tag is the position in declaration order.
  EXPECT_EQ(static_cast<int>(AppError::Kind::Config), 0);
  // Pinning the first and last of the six tags means that a kind inserted between them fails here.
  EXPECT_EQ(static_cast<int>(AppError::Kind::Other), 5);
}

TEST(AppError, IoErrorShowsTheSystemMessageAndIsTheSource) {
  const auto error = AppError::io(IoError::from_errno(ENOENT));
  EXPECT_EQ(error.display(), "IO error: No such file or directory (os error 2)");
  ASSERT_NE(error.source(), nullptr);
  EXPECT_EQ(error.source()->code.value(), ENOENT);
  EXPECT_EQ(AppError::config("x").source(), nullptr);
}

TEST(AppError, ErrorTextsMatchTheSystemsOwnFromAnyThread) {
  const struct {
    int err;
    const char* text;
  } cases[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {99999, "Unknown error 99999"},  // written into the caller's buffer
  };
  for (const auto& c : cases) {
    std::string from_other_thread;
    // The temporary thread is joined in the same statement, so from_other_thread is complete
    // before it is compared.
    std::thread([&] { from_other_thread = errno_text(c.err); }).join();
    EXPECT_EQ(errno_text(c.err), c.text);
    EXPECT_EQ(from_other_thread, c.text);
    EXPECT_EQ(error_code_text(std::error_code(c.err, std::generic_category())), c.text);
  }
  // broken_promise belongs to the future category, so its number must not be looked up as an
  // errno; the category's own message is expected.
  EXPECT_EQ(error_code_text(std::make_error_code(std::future_errc::broken_promise)),
            std::make_error_code(std::future_errc::broken_promise).message());
}

TEST(AppError, DebugFormNamesTheKind) {
  EXPECT_EQ(AppError::config("a \"b\"").debug(), R"(Config("a \"b\""))");
  EXPECT_EQ(AppError::other("x").debug(), R"(Other("x"))");
  EXPECT_EQ(AppError::io(IoError::from_errno(ENOENT)).debug(),
            R"(Io(Os { code: 2, message: "No such file or directory" }))");
}

}  // namespace
}  // namespace scorvel
