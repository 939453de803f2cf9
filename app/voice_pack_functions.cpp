/*
 * Installs voice packs for the pages of the window, one at a time. A pack comes either as base64
 * text in a bound call or as bytes that a server thread delivers for a ticket from openChannel();
 * both become a job started on installs_. The delivering thread reaches the window only through
 * Link and waits there for the result. During an install raiseProgress() reports to the page and
 * the taskbar, allowClose() holds back the window's close, and installEnded() carries out a close
 * that was put off.
 */
#include "app/voice_pack_functions.h"

#include <future>
#include <utility>
#include <vector>

#include "app/addresses.h"
#include "app/install_close_question.h"
#include "bridge/call_result.h"
#include "bridge/json_text.h"
#include "bridge/payload.h"
#include "bridge/voice_pack.h"
#include "common/text.h"
#include "common/web_origin.h"

namespace {

constexpr std::string_view kChannelOnlyLocal =
    "Передача пака байтами доступна только приложению из папки программы";
constexpr std::string_view kChannelUnavailable = "Не удалось подготовить передачу пака";

// Parsing and decoding happen when the job runs, not when it is made, so the closure owns its
// copies of both strings. Too few arguments therefore come back as the job's result.
PackInstallJob base64Job(std::string arguments, std::string sender) {
  return [arguments = std::move(arguments), sender = std::move(sender)](
             const std::function<void(const VoicePackProgress&)>& progress, const std::atomic<bool>& cancel) {
    const std::vector<std::string> list = parseStringArgs(arguments);
    if (list.size() < 2) return std::string(kTooFewArguments);
    const std::vector<std::uint8_t> pack = base64Decode(list[1]);
    return installVoicePack(utf8ToWide(list[0]), pack, sender, progress, &cancel);
  };
}

// The pack is shared because a std::function must be copyable: a copy of the job then copies a
// pointer, not the bytes. The card's root and the document's address come from the ticket, since
// the delivery itself brings only bytes.
PackInstallJob bytesJob(PackTicket ticket, std::shared_ptr<const std::vector<std::uint8_t>> pack) {
  return [ticket = std::move(ticket), pack = std::move(pack)](
             const std::function<void(const VoicePackProgress&)>& progress, const std::atomic<bool>& cancel) {
    return installVoicePack(ticket.cardRoot, *pack, ticket.documentAddress, progress, &cancel);
  };
}

}  // namespace

// What the server's threads reach the window by; the window's thread clears it before the window
// goes, under the lock, so that no thread dispatches to a window that is gone.
struct VoicePackFunctions::Link {
  // Guards functions between the server's threads, which read it, and the window's thread, which
  // writes it. The window's thread may read it without the lock, being the only writer.
  std::mutex lock;
  VoicePackFunctions* functions = nullptr;
};

VoicePackFunctions::VoicePackFunctions(webview::Window& window, HWND native,
                                       std::shared_ptr<PackChannel> channel, std::uint16_t serverPort)
    : window_(window),
      native_(native),
      channel_(std::move(channel)),
      serverPort_(serverPort),
      taskbar_(native),
      link_(std::make_shared<Link>()),
      installs_(PackInstallEvents{[this](std::function<void()> task) { window_.dispatch(std::move(task)); },
                                  [this](const VoicePackProgress& progress) { raiseProgress(progress); },
                                  [this](const std::string& result) { installEnded(result); }}) {
  // Set before bind(), because a delivery may come on another thread as soon as the channel has
  // its handler, and a null here would be answered as a closed window.
  link_->functions = this;
  bind();
}

VoicePackFunctions::~VoicePackFunctions() {
  window_.onCloseRequested({});
  if (channel_) channel_->setDelivery({});
  // A delivery that already holds the lock finishes its dispatch first; a later one finds null and
  // is refused. Tasks still queued carry the link rather than this object, so they see the null as
  // well.
  const std::lock_guard<std::mutex> guard(link_->lock);
  link_->functions = nullptr;
}

void VoicePackFunctions::bind() {
  (void)window_.bind(
      "lumWinWriteVoicePack",
      webview::CallerAwareAsyncBindingHandler([this](const std::string& arguments, const std::string& sender,
                                                     webview::Window& caller, webview::BindingReply reply) {
        // reply is passed without a move, because a refused start still needs it to answer below.
        if (installs_.start(base64Job(arguments, sender), reply)) {
          // Changed only after a start that succeeded, so a refused request does not draw the
          // running install's progress to its own window.
          progressWindow_ = caller.weakReference();
        } else {
          reply(errorResult(kInstallRunning));
        }
      }));
  window_.onCloseRequested([this] { return allowClose(); });
  // Without a channel the page gets only the base64 function, and openChannel(), never bound, need
  // not check channel_.
  if (!channel_) return;
  (void)window_.bind("lumWinOpenVoicePackChannel",
                     [this](const std::string& arguments, const std::string& sender,
                            webview::Window& caller) { return openChannel(arguments, sender, caller); });
  channel_->setDelivery([link = link_](const PackTicket& ticket, std::vector<std::uint8_t> pack) {
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answered = answer->get_future();
    {
      // The lock covers the check and the dispatch but not the wait for the answer. Held through
      // the wait, it would block the destructor on the very thread that has to run the task.
      const std::lock_guard<std::mutex> guard(link->lock);
      if (!link->functions) return errorResult(kWindowClosedBeforeInstall);
      auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(pack));
      link->functions->window_.dispatch([link, ticket, bytes, answer] {
        VoicePackFunctions* functions = link->functions;  // cleared on this thread only
        if (!functions) return answer->set_value(errorResult(kWindowClosedBeforeInstall));
        const bool started = functions->installs_.start(
            bytesJob(ticket, bytes), [answer](const std::string& result) { answer->set_value(result); });
        if (started) {
          functions->progressWindow_ = ticket.window;
        } else {
          answer->set_value(errorResult(kInstallRunning));
        }
      });
    }
    // A task or an install dropped with the window breaks the promise.
    try {
      return answered.get();
    } catch (const std::future_error&) {
      return errorResult(kWindowClosedBeforeInstall);
    }
  });
}

std::string VoicePackFunctions::openChannel(const std::string& arguments, const std::string& sender,
                                            webview::Window& askingWindow) {
  const std::vector<std::string> list = parseStringArgs(arguments);
  if (list.empty()) return std::string(kTooFewArguments);
  // An early refusal, which spares the page sending a pack in vain. It reserves nothing: another
  // install may begin before the bytes arrive, so the delivery's own start() decides again.
  if (installs_.running()) return errorResult(kInstallRunning);
  // Only our own server's documents post to it without crossing origins.
  const std::optional<WebOrigin> own = webOriginOf(localApplicationAddress(serverPort_));
  const std::optional<WebOrigin> caller = webOriginOf(sender);
  if (!own || !caller || !(*own == *caller)) return errorResult(kChannelOnlyLocal);
  // The ticket ties the later bytes to this call: the document's address and the asking window are
  // taken now, and the window only weakly, so an open ticket does not keep a closed popup alive.
  const std::optional<std::string> token =
      channel_->open(utf8ToWide(list[0]), sender, GetTickCount64(), askingWindow.weakReference());
  if (!token) return errorResult(kChannelUnavailable);
  return okResult({{"url", originText(*own) + std::string(kPackChannelPath) + *token}});
}

// The page that started the install hears of it while its window lives; the taskbar shows it on
// the main window's button, the only one the program has (its popups are owned windows).
void VoicePackFunctions::raiseProgress(const VoicePackProgress& progress) {
  if (const std::shared_ptr<webview::Window> page = progressWindow_.lock())
    (void)page->raisePageEvent(kPackProgressEvent, progressDetail(progress));
  taskbar_.show(progress.bytesDone, progress.bytesTotal);
}

// False keeps the window open. When the user agrees to stop the install, this call still returns
// false: cancel() only asks the install to stop, and installEnded() closes the window once it has.
// A user who declines changes nothing, and the next attempt to close asks again.
bool VoicePackFunctions::allowClose() {
  if (!installs_.running()) return true;
  if (closeWhenInstallEnds_) return false;  // asked already; the install is putting the card back
  if (!userStopsInstallToClose(native_)) return false;
  // The install may have ended while the question was open.
  if (!installs_.running()) return true;
  // Set before cancel(), so that the install's end, however soon it comes, finds the request to
  // close.
  closeWhenInstallEnds_ = true;
  installs_.cancel();
  return false;
}

void VoicePackFunctions::installEnded(const std::string& result) {
  // A cancel is the user's own wish and is not shown as a failure. It is recognised by this exact
  // text in the result, so a space after the colon would turn it into one.
  if (installSucceeded(result) || result.find("\"canceled\":true") != std::string::npos) {
    taskbar_.clear();
  } else {
    taskbar_.showFailure();
  }
  // Closes whatever the result was, even when the install succeeded before the cancel could reach
  // it.
  if (closeWhenInstallEnds_) window_.close();
}
