/*
 * Routes a call by name through one static table of commands. dispatch_command finds the row,
 * checks the calling window against it, decodes the arguments into a self-contained body, then
 * runs that body either at once or on the shell's async pool, and sends its answer through the
 * call's respond. window_refusal asks the same table the same question without running anything.
 * The token commands share one process-wide SessionSecret, created on first use and also reachable
 * at exit for cancelling its prompts.
 */
#include "app/commands.h"

#include "airplay/commands.h"
#include "airplay/state.h"
#include "annotation/overlay.h"
#include "app/invite_link.h"
#include "app/reveal.h"
#include "app/session_commands.h"
#include "shell/args.h"
#include "shell/shell.h"
#include "system_audio/commands.h"

#include "shell/main_thread.h"
#include "shell/web_window.h"

#include <QMessageBox>
#include <QRunnable>

#include <algorithm>
#include <atomic>
#include <functional>
#include <span>

namespace app {

namespace {

using shell::Answer;
using shell::CommandCall;

// Arguments are decoded before a body runs; a body is what is left to do with them.
using Body = std::function<Answer()>;
using Decode = std::function<Body(shell::Shell&, const CommandCall&)>;

using Labels = std::span<const std::string_view>;
constexpr Labels kAnyWindow{};
constexpr std::string_view kMain[] = {"main"};
constexpr std::string_view kOverlay[] = {"annotation"};
constexpr std::string_view kMainOrOverlay[] = {"annotation", "main"};

// One row per command, carrying its own rights: the windows that may call it (none listed: any
// window) and what any other window gets instead. This is the one place that decides them, for
// every row and before the call's arguments are looked at, so a window that may not call a
// command learns only that. `refusal` null: the call is answered null and nothing happens.
struct Command {
  std::string_view name;
  // True sends the body to the async pool, for work that may block; false runs it on the thread
  // that called dispatch_command, which waits for it to finish.
  bool async = false;
  Labels windows = kAnyWindow;
  const char* refusal = nullptr;
  // Runs on the dispatching thread and may throw ArgumentError. The body it returns can outlive
  // the call, so it has to hold copies of the arguments, not references into the call.
  Decode decode;
};

constexpr const char* kInvalidWindow = "Invalid window";
// The same text open_annotation gives for a malformed owner, so a window without the right gets
// the answer a bad owner would get.
constexpr const char* kInvalidOwner = "Invalid annotation owner";
constexpr const char* kAirPlayUnavailable = "airplay_unavailable";
// The computer's sound is for the call in main; to another window capture is as good as refused.
constexpr const char* kAudioRefused = "system_audio_unavailable_1";
constexpr const char* kTokenRefused = "Session token is only available to the main window";

std::shared_ptr<airplay::AirPlayState> airplay_state(shell::Shell& s) { return s.state<airplay::AirPlayState>(); }

// One per process: the token held in memory where no secret store answers must survive a reload
// of the page, and nothing more than the run.
std::atomic<SessionSecret*> g_secret{nullptr};

// Said once per run, over main, the first time the token can only be kept in memory.
void tell_not_remembered(shell::Shell& s) {
  // The token commands run on the async pool, while widgets may be created only on the UI thread,
  // hence the hand-over. The shell is captured by reference and must still exist when the posted
  // function runs.
  shell::post_to_main([&s] {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Session not remembered"),
                                QStringLiteral("The system keyring is not available or refused to keep your session. "
                                               "You stay signed in until you quit, and will have to sign in again "
                                               "the next time you start %1.")
                                    .arg(QString::fromStdString(s.config().product_name)),
                                QMessageBox::Ok, s.windows().find("main"));
    // Nothing keeps a pointer to the box, so it frees itself when closed. Being non-modal and
    // opened with show, it leaves main usable and does not hold up the posted function.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
  });
}

// The secret takes its service origin from the first call; later calls return the same object
// whatever shell they pass.
SessionSecret& session_secret(shell::Shell& s) {
  static SessionSecret secret(s.config().service_origin);
  // A static initializer runs once even when several threads arrive together, so the hook is in
  // place and g_secret is set before a caller gets the reference.
  static const bool wired = [&s] {
    secret.on_not_remembered = [&s] { tell_not_remembered(s); };
    g_secret = &secret;
    return true;
  }();
  (void)wired;
  return secret;
}

// Built on the first call and constant from then on, which is what lets find_command hand out
// pointers to its rows.
const std::vector<Command>& table() {
  using shell::arg_channel;
  using shell::arg_index;
  using shell::arg_string;
  static const std::vector<Command> commands = {
      {.name = "close_splashscreen",
       .decode =
       [](shell::Shell&, const CommandCall&) -> Body {
         return [] {
           reveal_main_window();
           return shell::ok();
         };
       }},
      // The invite address the application was started with, or handed by a later launch before
      // main's page listened; given once.
      {.name = "take_launch_invite",
       .windows = kMain,
       .decode =
       [](shell::Shell&, const CommandCall&) -> Body {
         return [] {
           // Taking the invite also empties the store, so a second call is answered null until
           // another invite arrives.
           const auto invite = take_invite();
           return invite ? shell::ok(*invite) : shell::ok();
         };
       }},
      {.name = "desktop_platform",
       .decode =
       [](shell::Shell&, const CommandCall&) -> Body { return [] { return shell::ok("linux"); }; }},
      {.name = "open_annotation",
       .async = true,
       .windows = kMain,
       .refusal = kInvalidOwner,
       .decode =
       [](shell::Shell& s, const CommandCall& c) -> Body {
         auto index = arg_index(c.args, c.name, "monitorIndex");
         auto owner = arg_string(c.args, c.name, "owner");
         // Index and owner are captured by value because this body runs on the pool after the
         // decoder's locals are gone.
         return [&s, index, owner] { return annotation::open_annotation(s, index, owner); };
       }},
      {.name = "show_annotation",
       .windows = kOverlay,
       .refusal = kInvalidWindow,
       .decode =
       [](shell::Shell& s, const CommandCall&) -> Body {
         return [&s] { return annotation::show_annotation(s); };
       }},
      {.name = "close_annotation",
       .windows = kMainOrOverlay,
       .refusal = kInvalidWindow,
       .decode =
       [](shell::Shell& s, const CommandCall& c) -> Body {
         // The owner decides whether anything closes: a request for owner a1 that arrives after
         // the overlay of b2 has opened leaves b2 in place and is still answered ok.
         auto owner = arg_string(c.args, c.name, "owner");
         return [&s, owner] { return annotation::close_annotation(s, owner); };
       }},
      {.name = "annotation_monitors",
       .windows = kMain,
       .refusal = kInvalidWindow,
       .decode =
       [](shell::Shell&, const CommandCall&) -> Body {
         return [] { return annotation::annotation_monitors(); };
       }},
      {.name = "start_system_audio",
       .async = true,
       .windows = kMain,
       .refusal = kAudioRefused,
       .decode =
       [](shell::Shell&, const CommandCall& c) -> Body {
         auto id = arg_string(c.args, c.name, "id");
         auto channel = arg_channel(c, "channel");
         return [id, channel] { return system_audio::start_system_audio(id, channel); };
       }},
      {.name = "acknowledge_system_audio",
       .windows = kMain,
       .decode =
       [](shell::Shell&, const CommandCall& c) -> Body {
         auto id = arg_string(c.args, c.name, "id");
         return [id] { return system_audio::acknowledge_system_audio(id); };
       }},
      {.name = "stop_system_audio",
       .windows = kMain,
       .decode =
       [](shell::Shell&, const CommandCall& c) -> Body {
         auto id = arg_string(c.args, c.name, "id");
         return [id] { return system_audio::stop_system_audio(id); };
       }},
      {.name = "start_native_airplay",
       .async = true,
       .windows = kMain,
       .refusal = kAirPlayUnavailable,
       .decode =
       [](shell::Shell& s, const CommandCall& c) -> Body {
         auto id = arg_string(c.args, c.name, "sessionId");
         // The body holds a shared_ptr, so the AirPlay state stays alive while the job waits in
         // the pool or runs.
         return [state = airplay_state(s), id] { return airplay::start_native_airplay(*state, id); };
       }},
      {.name = "read_native_airplay",
       .async = true,
       .windows = kMain,
       .refusal = kAirPlayUnavailable,
       .decode =
       [](shell::Shell& s, const CommandCall& c) -> Body {
         auto id = arg_string(c.args, c.name, "sessionId");
         return [state = airplay_state(s), id] { return airplay::read_native_airplay(*state, id); };
       }},
      {.name = "stop_native_airplay",
       .windows = kMain,
       .refusal = kAirPlayUnavailable,
       .decode =
       [](shell::Shell& s, const CommandCall& c) -> Body {
         auto id = arg_string(c.args, c.name, "sessionId");
         return [state = airplay_state(s), id] { return airplay::stop_native_airplay(*state, id); };
       }},
      {.name = "read_auth_token",
       .async = true,
       .windows = kMain,
       .refusal = kTokenRefused,
       .decode =
       [](shell::Shell& s, const CommandCall&) -> Body {
         // session_secret is called while decoding, so the secret exists before the job is queued.
         // The captured reference stays good because it names a static object.
         return [&secret = session_secret(s)] { return read_auth_token(secret); };
       }},
      {.name = "store_auth_token",
       .async = true,
       .windows = kMain,
       .refusal = kTokenRefused,
       .decode =
       [](shell::Shell& s, const CommandCall& c) -> Body {
         auto token = arg_string(c.args, c.name, "token");
         return [&secret = session_secret(s), token] { return store_auth_token(secret, token); };
       }},
      {.name = "clear_auth_token",
       .async = true,
       .windows = kMain,
       .refusal = kTokenRefused,
       .decode =
       [](shell::Shell& s, const CommandCall&) -> Body {
         return [&secret = session_secret(s)] { return clear_auth_token(secret); };
       }},
  };
  return commands;
}

// A command never lets an exception reach the shell: it becomes the answer's text.
Answer guarded(const Body& body) {
  // A throw that escaped a pool job would skip its respond call and leave the page waiting for an
  // answer.
  try {
    return body();
  } catch (const std::exception& e) {
    return shell::fail(e.what());
  } catch (...) {
    return shell::fail("unexpected failure");
  }
}

}  // namespace

void cancel_keyring_prompts() {
  // The pointer is null until a token command has been decoded; then there is no prompt to cancel,
  // and the secret is not created just to be cancelled.
  if (SessionSecret* secret = g_secret.load()) secret->cancel_pending();
}

namespace {

const Command* find_command(std::string_view name) {
  const auto& commands = table();
  const auto it = std::find_if(commands.begin(), commands.end(), [name](const Command& c) { return c.name == name; });
  return it == commands.end() ? nullptr : &*it;
}

// An empty result means the window may call the command. From the overlay, desktop_platform passes
// because it lists no windows, open_annotation fails with its refusal text, and
// take_launch_invite, which has no refusal text, is answered null.
std::optional<Answer> refusal_of(const Command& command, std::string_view window) {
  if (command.windows.empty() || std::find(command.windows.begin(), command.windows.end(), window) != command.windows.end()) {
    return std::nullopt;
  }
  return command.refusal ? shell::fail(command.refusal) : shell::ok();
}

}  // namespace

std::optional<shell::Answer> window_refusal(std::string_view command, std::string_view window) {
  const Command* found = find_command(command);
  // An unknown command gives the same empty result as a permitted one, so this cannot be used to
  // test whether a command exists.
  return found ? refusal_of(*found, window) : std::nullopt;
}

// False means that no row has this name and the call was left unanswered for the caller to deal
// with. On every path that returns true, the answer has been sent or a pool job will send it.
bool dispatch_command(shell::Shell& shell, shell::CommandCall& call) {
  if (const Command* found = find_command(call.name)) {
    const Command& command = *found;
    if (auto refusal = refusal_of(command, call.window_label)) {
      call.respond(std::move(*refusal));
      return true;
    }
    Body body;
    // Decoding comes before the async split, so a missing or mistyped argument is answered right
    // here even for an async command, and no job is queued for it.
    try {
      body = command.decode(shell, call);
    } catch (const shell::ArgumentError& e) {
      call.respond(shell::fail(e.what()));
      return true;
    }
    if (!command.async) {
      call.respond(guarded(body));
      return true;
    }
    // The job copies the body and the respond function, since the call belongs to the caller and
    // may be gone when the job starts. The answer is then sent from a pool thread.
    shell.async_pool().start(QRunnable::create([body, respond = call.respond] { respond(guarded(body)); }));
    return true;
  }
  return false;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  // The views point at string literals in the table, so they stay valid after the returned vector
  // is gone.
  for (const auto& c : table()) names.push_back(c.name);
  return names;
}

}  // namespace app
