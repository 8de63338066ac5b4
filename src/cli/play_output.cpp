/*
 * Plays a finished MIDI file live to a JACK port, and lists the MIDI ports it finds. PlayToPort
 * reads the bytes, cuts them to the excerpt if one is asked for, builds a schedule from them and
 * hands it to the player, then polls the player's progress until it ends, fails or a signal
 * arrives. The signal handler and that loop share one atomic, stopSignal. Times and sentences
 * shown are those of the whole file, so the excerpt's start is added to the player's own seconds.
 */
#include "cli/play_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio_render.h"
#include "common/display_text.h"
#include "live/alsa_ports.h"
#include "live/jack_player.h"
#include "live/live_schedule.h"
#include "midi/read/smf_excerpt.h"
#include "midi/read/smf_reader.h"

namespace tonwrit::cli {

namespace {

constexpr std::string_view kPrefix = "tonwrit-cli: ";
constexpr std::string_view kJack = "jack";
constexpr std::string_view kAlsa = "alsa";

// The signal that asked the playing to stop, or 0.
std::atomic<int> stopSignal{0};

// Runs inside a signal handler, where little is allowed, so it only stores the number; the polling
// loop in PlayToPort acts on it at its next turn.
extern "C" void AskToStop(int signal) {
  stopSignal.store(signal);
}

// SIGINT and SIGTERM ask the playing to stop while it lasts; before and after, they end the
// process as they always have.
class StopSignals {
 public:
  StopSignals() {
    // Cleared before the handlers go in: a signal left from an earlier playing must not end this
    // one, and one that comes right after them must not be wiped out.
    stopSignal.store(0);
    struct sigaction ask {};
    ask.sa_handler = AskToStop;
    sigemptyset(&ask.sa_mask);
    sigaction(SIGINT, &ask, &oldInt);
    sigaction(SIGTERM, &ask, &oldTerm);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
  }
  // A copy would put the old handlers back a second time, perhaps while the playing still needs
  // these.
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
};

// "1:23.4"
std::string Clock(double seconds) {
  // Cut to whole tenths before it is split, so no part can round up to 60: 83.47 gives 834, then
  // 834 / 600 = 1, 83 % 60 = 23 and 834 % 10 = 4. Minutes run on past an hour: 3600 gives
  // "60:00.0".
  const auto tenths = static_cast<long long>(seconds * 10);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

// The sentence markers of every track, by tick.
std::vector<SmfText> Sentences(const SmfContent& content) {
  std::vector<SmfText> markers;
  for (const SmfTrack& track : content.tracks)
    markers.insert(markers.end(), track.markers.begin(), track.markers.end());
  // The tracks were appended one after another, but the search in Show needs ascending ticks.
  // Markers at the same tick keep the order of their tracks.
  std::stable_sort(markers.begin(), markers.end(),
                   [](const SmfText& a, const SmfText& b) { return a.tick < b.tick; });
  return markers;
}

// The time and the sentence playing: on a terminal one line that rewrites itself, elsewhere a
// line for each sentence as it begins.
class PlayProgressLine {
 public:
  PlayProgressLine(std::ostream& err, AudioExportOptions options, std::vector<SmfText> sentences)
      : err(err), options(options), sentences(std::move(sentences)) {}

  void Show(double seconds, std::uint64_t tick) {
    if (options.quiet)
      return;
    // Finds the first marker after tick; the one before it is playing. With markers at 0, 480 and
    // 960, tick 480 finds index 2, so sentence 1. Before the first marker the result is -1 and the
    // text is empty.
    const auto after =
        std::upper_bound(sentences.begin(), sentences.end(), tick,
                         [](std::uint64_t t, const SmfText& s) { return t < s.tick; });
    const std::ptrdiff_t sentence = after - sentences.begin() - 1;
    const std::string text =
        sentence < 0 ? std::string() : EscapeForDisplay(sentences[sentence].text);
    if (!options.showProgress) {
      if (sentence != shownSentence && sentence >= 0)
        err << "  " << Clock(seconds) << "  " << text << '\n' << std::flush;
      shownSentence = sentence;
      return;
    }
    constexpr std::size_t kWidth = 64;
    std::string line = "\r  " + Clock(seconds) + "  " +
                       (text.size() > kWidth ? text.substr(0, kWidth - 3) + "..." : text);
    // The clock moves once a tenth while the loop polls about five times in it, so an unchanged
    // line is not written again. The escape after the line erases what a longer one left behind.
    if (line != shown) {
      err << line << "\x1b[K" << std::flush;
      shown = std::move(line);
    }
  }
  void End() {
    if (!shown.empty())
      err << "\r\x1b[K" << std::flush;
    shown.clear();
  }

 private:
  std::ostream& err;
  AudioExportOptions options;
  std::vector<SmfText> sentences;
  std::ptrdiff_t shownSentence = -1;
  std::string shown;
};

// An empty result accepts the value. An empty port has to be refused here, since later an empty
// args.port means that no playing was asked for.
const CLI::Validator& NotEmptyPort() {
  static const CLI::Validator notEmpty(
      [](std::string& value) { return value.empty() ? std::string("an empty port") : ""; }, "",
      "not empty");
  return notEmpty;
}

// The JACK ports to connect to: "jack" alone leaves the player's ports open.
std::vector<std::string> JackTargets(std::string_view port) {
  if (port == kJack)
    return {};
  // Only the leading "jack:" goes: "jack:synth:in" becomes "synth:in", and a bare "synth:in" stays
  // as it is.
  if (port.starts_with(std::string(kJack) + ":"))
    port.remove_prefix(kJack.size() + 1);
  return {std::string(port)};
}

}  // namespace

void DefinePlayArguments(CLI::App& app, PlayArguments& args) {
  app.add_option("--play-to", args.port,
                 "Also play the MIDI file to a MIDI port: jack:CLIENT:PORT, or jack to leave "
                 "Tonwrit's port for others to connect (see --list-ports); Ctrl+C stops it "
                 "with every note off")
      ->type_name("PORT")
      ->check(NotEmptyPort());
  app.add_flag("--clock", args.clock,
               "Send MIDI clock with the playing: Start (or Song Position and Continue), 24 "
               "pulses a quarter note, Stop");
  app.add_flag("--list-ports", args.listPorts, "List the ports --play-to can play to, and exit");
}

std::string CheckPlayArguments(const PlayArguments& args, const SharedArguments& shared) {
  if (args.port.empty())
    return args.clock ? "--clock requires --play-to" : "";
  if (args.port == kAlsa || args.port.starts_with(std::string(kAlsa) + ":"))
    return "--play-to " + args.port + ": this build plays to JACK ports only";
  // False because nothing is rendered: --to has to be later than --from, but not by a whole
  // synthesizer block.
  return CheckExcerpt(shared, false);
}

int PlayToPort(const PlayArguments& args, const SharedArguments& shared,
               const std::string& midiPath, std::ostream& out, std::ostream& err,
               AudioExportOptions options) {
  const auto fail = [&](const std::string& message) {
    err << kPrefix << EscapeForDisplay(message) << '\n';
    return kExitRunFailed;
  };
  std::vector<std::uint8_t> bytes;
  if (const audio::AudioOutcome read = audio::ReadMidiFile(midiPath, &bytes); !read.ok())
    return fail(read.message);
  SmfContent content;
  if (const SmfError error = ReadSmf(bytes, content); !error.ok())
    return fail(error.Text());
  // Made before any cut, so it converts between seconds and ticks of the whole file, as the
  // markers in content need.
  const TempoMap fileTempo(content.ticksPerQuarter, content.tempos);

  // The whole file as it is, or the part, cut as the Notes window cuts a selection.
  std::uint32_t startTick = 0;
  if (shared.fromSeconds > 0 || shared.toSeconds) {
    const std::uint64_t from = fileTempo.TickAt(shared.fromSeconds);
    // Without --to the end is 2^32, beyond any start tick that fits in 32 bits.
    const std::uint64_t to =
        shared.toSeconds ? fileTempo.TickAt(*shared.toSeconds) : std::uint64_t{1} << 32;
    // Every track sounds and gets the same span. The start is clamped before the cast, or a tick
    // of 2^32 + 5 would wrap round to 5.
    const std::vector<SmfExcerptTrack> choice(
        content.tracks.size(),
        SmfExcerptTrack{
            .sounds = true,
            .notes = SmfTickSpan{
                static_cast<std::uint32_t>(std::min<std::uint64_t>(from, UINT32_MAX)), to}});
    SmfExcerpt excerpt;
    if (const SmfError error = BuildSmfExcerpt(bytes, choice, excerpt); !error.ok())
      return fail(error.Text());
    if (excerpt.midi.empty())
      return fail("no note starts between --from and --to");
    // Only the bytes are replaced; content and fileTempo still describe the uncut file, and
    // startTick links the two.
    bytes = std::move(excerpt.midi);
    startTick = excerpt.startTick;
  }
  auto schedule = std::make_shared<live::LiveSchedule>();
  if (const SmfError error =
          BuildLiveSchedule(bytes, {.clock = args.clock, .fileStartTick = startTick}, *schedule);
      !error.ok())
    return fail(error.Text());

  live::JackOptions jack;
  jack.connectTo = JackTargets(args.port);
  std::string error;
  std::unique_ptr<live::JackPlayer> player = live::OpenJackPlayer(jack, error);
  if (!player)
    return fail("cannot play to " + args.port + ": " + error);

  if (!options.quiet)
    err << "Play to " << EscapeForDisplay(args.port) << " (" << player->ClientName() << ":"
        << schedule->ports.front().name << ")...\n"
        << std::flush;
  // Zero when nothing was cut. If the part starts at 2.0 seconds, the player's 1.5 is shown as
  // 0:03.5.
  const double startSeconds = fileTempo.SecondsAt(startTick);
  PlayProgressLine progress(err, options, Sentences(content));
  // In place before Play, so that no signal can end the process between the first note and the
  // loop; every return below puts the old handlers back.
  StopSignals signals;
  if (const std::string refused = player->Play(schedule); !refused.empty())
    return fail("cannot play to " + args.port + ": " + refused);
  live::PlayProgress now;
  for (;;) {
    now = player->Progress();
    if (now.state == live::PlayState::kEnded || now.state == live::PlayState::kFailed ||
        stopSignal.load() != 0)
      break;
    const double seconds = startSeconds + now.seconds;
    progress.Show(seconds, fileTempo.TickAt(seconds));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  progress.End();
  if (now.state == live::PlayState::kFailed)
    return fail("the playing stopped: " + player->Failure());
  // Neither ended nor failed, so a signal broke the loop; a playing that had already ended counts
  // as played even if a signal came too. The time is read again after Stop, as now dates from
  // before it.
  if (now.state != live::PlayState::kEnded) {
    player->Stop();
    if (!options.quiet)
      err << "Stopped at " << Clock(startSeconds + player->Progress().seconds)
          << "; every note is off.\n"
          << std::flush;
    return kExitInterrupted;
  }
  // The player is closed before the summary is written; the schedule is still held here for its
  // endSeconds.
  player.reset();
  out << "Played: " << EscapeForDisplay(args.port) << ", " << Clock(startSeconds) << " to "
      << Clock(startSeconds + schedule->endSeconds) << '\n'
      << std::flush;
  return kExitWritten;
}

// The two backends are asked in turn, and one that fails puts its reason on err without keeping
// the other from listing or changing the exit status.
int ListPorts(std::ostream& out, std::ostream& err) {
  std::string error;
  const std::vector<std::string> jack = live::JackMidiInputs("", error);
  if (!error.empty())
    err << kPrefix << "JACK: " << error << '\n';
  for (const std::string& port : jack)
    out << kJack << ':' << EscapeForDisplay(port) << '\n';
  // Cleared so that a JACK message is not reported again as ALSA's.
  error.clear();
  for (const live::AlsaPort& port : live::AlsaWritablePorts(error))
    out << kAlsa << ':' << port.client << ':' << port.port << "  (" << EscapeForDisplay(port.name)
        << ")\n";
  if (!error.empty())
    err << kPrefix << "ALSA: " << error << '\n';
  out << std::flush;
  return kExitWritten;
}

}  // namespace tonwrit::cli
