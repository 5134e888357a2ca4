// lt604-sim: a stand-in for the LT604 tester on a pseudo-terminal.
//
// The program under test opens the link path (a symlink to the pty slave) with its real
// serial port code. Frames are parsed by length per command letter, answered after the
// simulated tester has acted on them, and the replies are paced at 115200 baud. A control
// channel on stdin lets tests and users switch failure modes and inspect the state.
#include "sim/simmodel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace lt604sim;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto ModelPeriod = 10ms;                         // real time between two model updates
constexpr auto ByteTime = std::chrono::nanoseconds(86806); // 10 bits at 115200 baud
constexpr size_t ChunkBytes = 8;                           // bytes written per wake-up when on time
constexpr auto MasterRetry = 20ms;                         // pause after the master reported the slave closed
constexpr auto WriteRetry = 5ms;                           // retry of a write that found the pty buffer full

// Written by the signal handler and read by the loop in Run(). A handler may do little more than
// set such a flag, so the clean-up is left to the loop.
volatile std::sig_atomic_t QuitSignal = 0;
void OnSignal(int)
{
    QuitSignal = 1;
}

// Flushes after each message, so that a program reading from a pipe sees it at once. A failed
// write clears the stream's error state, and the simulator goes on serving the device without that
// message.
void Out(const std::string& line)
{
    std::string text = line;
    text += '\n';
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        std::clearerr(stdout);
    std::fflush(stdout);
}

void Err(const std::string& line)
{
    std::fprintf(stderr, "lt604-sim: %s\n", line.c_str());
    std::fflush(stderr);
}

const char* HelpText =
    "Usage: lt604-sim --link PATH [options]\n"
    "Simulated LT604 battery tester on a pseudo-terminal. Prints \"LINK <path> <device>\".\n"
    "\n"
    "  --link PATH             symlink to create for the pty slave (required; replaces an existing link)\n"
    "  --speed N               simulated time runs N times faster than real time (default 1)\n"
    "  --silent                log received frames but never reply\n"
    "  --short-replies         cut every reply to about half its length\n"
    "  --garbage               answer every command with random bytes of a wrong length\n"
    "  --vanish-after S        after S real seconds close the pty and remove the link\n"
    "  --return-after S        S real seconds after vanishing open a new pty and link it again\n"
    "  --prefill N             start with N stored records of a finished test\n"
    "  --capacity MAH          battery capacity in mAh instead of the parameter block's\n"
    "  --stop-at S             press the stop button once a running test has run S simulated seconds\n"
    "  --help                  this text\n"
    "\n"
    "Control lines on stdin: silent on|off, short on|off, garbage on|off, vanish, return,\n"
    "vanish-on L [K]|off, speed N, recharge, prefill N, capacity MAH, button, state, store, block,\n"
    "quit, flip-bit [N], split-reply [N], drift PERCENT, start. \"button\" presses the tester's\n"
    "stop button.\n"
    "\"flip-bit\" flips bit 16 of the elapsed time in the next N \"$v*\" replies (default 1);\n"
    "\"split-reply\" sends the last 8 bytes of the next N \"$v*\" replies 530 ms late, so that\n"
    "they arrive with the next exchange; \"drift\" makes the reported elapsed time run fast by\n"
    "PERCENT (negative: slow); \"start\" starts a test as the tester's own start button.\n"
    "\"vanish-on L\" vanishes once, the moment a frame with command letter L arrives, instead of\n"
    "replying; with K it vanishes after K bytes of the reply went out. \"ARMED L K\" confirms;\n"
    "\"FIRED L N\" (N bytes sent) comes right before the \"VANISH\" line.\n"
    "EOF on stdin does not quit; SIGTERM/SIGINT/quit remove the link and exit.\n";

// Capacity and StopAt use 0 for "not given", since their options refuse it. The optional fields
// need a state of their own, because 0 is a valid value there: "--vanish-after 0" vanishes on the
// first pass of the loop.
struct TOptions {
    std::string Link;
    double Speed = 1;
    bool Silent = false, Short = false, Garbage = false;
    std::optional<double> VanishAfter, ReturnAfter;
    std::optional<int> Prefill;
    double Capacity = 0;
    double StopAt = 0;
};

// True only when strtod() used up the whole text: "1.5" passes, "1.5s" and an empty text do not.
// The last comparison refuses negative numbers and NaN. The value is overwritten even on failure,
// so use it only after true.
bool ParseDouble(const std::string& text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && errno == 0 && value >= 0;
}

// Takes decimal numbers from 0 to 1000000 and leaves the value alone on failure. The range is
// tested on the long, before it is narrowed to int; a caller with a lower limit tests that itself.
bool ParseInt(const std::string& text, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end != 0 || errno != 0 || v < 0 || v > 1000000)
        return false;
    value = int(v);
    return true;
}

// -1: error, 0: go on, 1: help shown
int ParseOptions(int argc, char** argv, TOptions& o)
{
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        // Takes the next argument as the option's value and moves k past it, so that the loop does
        // not read it as an option. The next argument is taken whatever it looks like: "--link
        // --silent" makes "--silent" the path.
        const auto value = [&](std::string& v) {
            if (k + 1 >= argc) {
                Err("option " + a + " needs a value");
                return false;
            }
            v = argv[++k];
            return true;
        };
        std::string v;
        double d = 0;
        int n = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(HelpText, stdout);
            return 1;
        } else if (a == "--link") {
            if (!value(o.Link))
                return -1;
        } else if (a == "--speed") {
            // ParseDouble() has refused negative numbers already, so the last test is there for
            // zero, at which simulated time would stand still. The comma in the return prints the
            // message first and then gives -1.
            if (!value(v) || !ParseDouble(v, d) || d <= 0)
                return Err("--speed needs a positive number"), -1;
            o.Speed = d;
        } else if (a == "--silent") {
            o.Silent = true;
        } else if (a == "--short-replies") {
            o.Short = true;
        } else if (a == "--garbage") {
            o.Garbage = true;
        } else if (a == "--vanish-after") {
            if (!value(v) || !ParseDouble(v, d))
                return Err("--vanish-after needs seconds"), -1;
            o.VanishAfter = d;
        } else if (a == "--return-after") {
            if (!value(v) || !ParseDouble(v, d))
                return Err("--return-after needs seconds"), -1;
            o.ReturnAfter = d;
        } else if (a == "--prefill") {
            if (!value(v) || !ParseInt(v, n) || n > MaxStoredRecords)
                return Err("--prefill needs a record count from 0 to 16384"), -1;
            o.Prefill = n;
        } else if (a == "--capacity") {
            if (!value(v) || !ParseDouble(v, d) || d <= 0)
                return Err("--capacity needs a positive number of mAh"), -1;
            o.Capacity = d;
        } else if (a == "--stop-at") {
            if (!value(v) || !ParseDouble(v, d) || d <= 0)
                return Err("--stop-at needs a positive number of seconds"), -1;
            o.StopAt = d;
        } else {
            Err("unknown option " + a + " (see --help)");
            return -1;
        }
    }
    if (o.Link.empty()) {
        Err("--link PATH is required (see --help)");
        return -1;
    }
    return 0;
}

// Joins the simulated tester to a pty, all on one thread in the loop of Run(). Bytes from the
// master pass through Received() into the parser and the tester, replies wait in FOut, and
// ServiceOutput() writes them at the pace of the line. ControlLine() changes the same members
// between those steps, so none of them needs a lock, but no step may block.
class TSimulator {
public:
    explicit TSimulator(const TOptions& options);
    int Run();

private:
    bool OpenPty();
    void ClosePty();
    void Vanish();
    void Return();
    void AdvanceTo(Clock::time_point now);
    void Received(const uint8_t* data, size_t count, Clock::time_point now);
    void Queue(std::vector<TReplySegment> reply, size_t expected, Clock::time_point now);
    void ServiceOutput(Clock::time_point now);
    void ControlLine(const std::string& line);
    bool ArmVanish(const std::string& letter, const std::string& bytes);
    void Spoil(const TFrame& frame, std::vector<TReplySegment>& reply);

    // One piece of a reply on its way out. Pos counts the bytes already written, so a partial
    // write goes on from there. NotBefore holds back this piece and everything queued behind it.
    struct TPending {
        TBytes Bytes;
        size_t Pos = 0;
        Clock::time_point NotBefore;
    };

    TOptions FOptions;
    TTester FTester;
    TFrameParser FParser;
    std::mt19937 FRandom;

    int FFlipBits = 0;     // "$v*" replies still to get a flipped bit
    int FSplitReplies = 0; // "$v*" replies still to go out in two parts

    // -1 while the device is gone. FMaster and FSlave are opened and closed together.
    int FMaster = -1;
    int FSlave = -1; // held open by us so that the program's close/reopen never hangs up the master
    std::string FSlaveName;
    // Until this time the master is neither read nor written; a failed read or write sets it.
    Clock::time_point FMasterPausedUntil{};

    std::deque<TPending> FOut;
    // The time at which the line is free again, that is, when the bytes written so far would have
    // left a real serial port.
    Clock::time_point FTxReady{};
    // The pty master does not always report POLLOUT when room appears again, so a full
    // buffer is also retried on a short timer.
    bool FWaitWritable = false;
    Clock::time_point FWriteRetryAt{};

    // The values in force now. They start as copies from FOptions and are changed by control
    // lines, while FOptions keeps what the command line gave.
    double FSpeed;
    bool FSilent, FShort, FGarbage;
    // The real time up to which the tester has been advanced; only the stretch after it is still
    // to be simulated.
    Clock::time_point FLastAdvance;
    std::optional<Clock::time_point> FVanishAt, FReturnAt;
    // "vanish-on": the command letter that makes the device vanish, and how many reply
    // bytes still go out first; FVanishBudget counts down once that frame has arrived.
    std::optional<uint8_t> FVanishOn;
    size_t FVanishOnBytes = 0;
    std::optional<size_t> FVanishBudget;
    uint8_t FFiringLetter = 0;
    size_t FFiringSent = 0;
    void Fire();

    std::string FStdinBuffer;
    bool FStdinOpen = true;
    bool FQuit = false;
};

TSimulator::TSimulator(const TOptions& options)
    : FOptions(options), FRandom(std::random_device{}()), FSpeed(options.Speed), FSilent(options.Silent),
      FShort(options.Short), FGarbage(options.Garbage)
{
    FTester.Log = Out;
    if (options.Capacity > 0)
        FTester.SetCapacityOverride(options.Capacity);
    FTester.SetStopAt(options.StopAt);
    if (options.Prefill)
        FTester.Prefill(*options.Prefill);
}

// Opens a pty pair and points the link at it. The members are set only after every step has
// succeeded, and a failing step closes what was opened before it. The old pair must be closed
// already, or its descriptors would be lost; Return() calls ClosePty() first for that reason.
bool TSimulator::OpenPty()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        Err(std::string("posix_openpt: ") + std::strerror(errno));
        return false;
    }
    const char* name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || !(name = ptsname(master))) {
        Err(std::string("pty set-up: ") + std::strerror(errno));
        close(master);
        return false;
    }
    // A copy, because ptsname() returns a buffer that a later call may overwrite.
    const std::string slaveName = name;
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        Err("open " + slaveName + ": " + std::strerror(errno));
        close(master);
        return false;
    }
    // Raw 8N1: no echo, no CR/LF translation, no signals; binary bytes pass unchanged.
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    // On a pty the speed is only a stored setting and slows nothing down; ServiceOutput() does the
    // pacing itself.
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &t);
    // With a non-blocking master a full buffer gives EAGAIN instead of stopping the whole loop.
    // ServiceOutput() depends on that.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);

    // Replace the link atomically.
    const std::string temp = FOptions.Link + ".tmp" + std::to_string(getpid());
    // The temporary link lies beside the final one, so rename() stays within one directory and can
    // swap it in a single step. The process id keeps two running simulators apart; this call
    // clears a link left over under the same id.
    unlink(temp.c_str());
    if (symlink(slaveName.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), FOptions.Link.c_str()) != 0) {
        Err("cannot create link " + FOptions.Link + ": " + std::strerror(errno));
        unlink(temp.c_str());
        close(slave);
        close(master);
        return false;
    }
    FMaster = master;
    FSlave = slave;
    FSlaveName = slaveName;
    FMasterPausedUntil = {};
    FWaitWritable = false;
    FParser.Reset();
    // Printed last, when the link is in place and the device is set up, so whoever waits for this
    // line can open the path at once.
    Out("LINK " + FOptions.Link + " " + slaveName);
    return true;
}

// Does nothing when the device is gone already, so Return() and the end of Run() may call it in
// any state.
void TSimulator::ClosePty()
{
    if (FMaster < 0)
        return;
    // Remove the link only while it still points at our device.
    char target[512];
    const ssize_t n = readlink(FOptions.Link.c_str(), target, sizeof(target) - 1);
    // readlink() adds no terminating zero, which is why one byte of the buffer was kept back for
    // it. An error or an empty result leaves the link alone.
    if (n > 0) {
        target[n] = 0;
        if (FSlaveName == target)
            unlink(FOptions.Link.c_str());
    }
    close(FSlave);
    close(FMaster);
    FSlave = FMaster = -1;
    // Unsent replies, a running byte budget and half a frame belong to the connection that ends
    // here and must not show up on the next pty. A letter armed in FVanishOn is kept and still
    // fires after a return.
    FOut.clear();
    FVanishBudget.reset();
    FParser.Reset();
    FWaitWritable = false;
}

void TSimulator::Vanish()
{
    if (FMaster < 0)
        return;
    ClosePty();
    Out("VANISH");
    // The wait counts from this moment, not from the start of the program. Only the time is noted
    // here; Run() calls Return() when it has come. Without "--return-after" the device stays away
    // until a "return" line.
    if (FOptions.ReturnAfter && !FReturnAt)
        FReturnAt = Clock::now() +
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*FOptions.ReturnAfter));
}

// Closing first lets "return" also replace a device that is still there with a fresh pty. The time
// is cleared before opening, so a failed attempt is not repeated by the loop and the device stays
// gone until the next "return" line.
void TSimulator::Return()
{
    ClosePty();
    FReturnAt.reset();
    if (!OpenPty())
        Err("could not return");
}

// Simulates the real time since the last call, multiplied by the speed: 10 ms at speed 100 become
// 1 s. The whole stretch is charged at the present FSpeed, so call this before changing the speed,
// and before reading or changing anything that depends on the simulated time.
void TSimulator::AdvanceTo(Clock::time_point now)
{
    const double real = std::chrono::duration<double>(now - FLastAdvance).count();
    FLastAdvance = now;
    FTester.Advance(std::max(0.0, real) * FSpeed);
}

void TSimulator::Received(const uint8_t* data, size_t count, Clock::time_point now)
{
    std::vector<TFrame> frames;
    TBytes dropped;
    FParser.Feed(data, count, frames, dropped);
    if (!dropped.empty())
        Out("DROP " + HexBytes(dropped.data(), dropped.size(), true));
    for (const TFrame& frame : frames) {
        Out("RX " + HexBytes(frame.Raw.data(), frame.Raw.size(), true));
        // Brings the tester up to the arrival time first, so that the frame acts on the present
        // state and not on one up to a model period old.
        AdvanceTo(now);
        std::vector<TReplySegment> reply = FTester.Handle(frame);
        Spoil(frame, reply);
        // Counted after Spoil(), which may split a reply but keeps its total length. Queue() needs
        // the sum to shorten a reply or to choose a wrong length.
        size_t expected = 0;
        for (const TReplySegment& s : reply)
            expected += s.Bytes.size();
        if (FVanishOn && frame.Letter == *FVanishOn) {
            FFiringLetter = *FVanishOn;
            FFiringSent = 0;
            // Disarmed at the first match, so that the next frame with this letter, perhaps after
            // a return, is answered normally.
            FVanishOn.reset();
            if (FVanishOnBytes == 0) {
                Fire(); // acted on, never answered; later frames of this read are lost with the pty
                return;
            }
            FVanishBudget = FVanishOnBytes; // counts every byte that goes out from now on
        }
        Queue(std::move(reply), expected, now);
    }
}

void TSimulator::Spoil(const TFrame& frame, std::vector<TReplySegment>& reply)
{
    // Touches only a complete live reply in one piece. Other replies do not use up the counters,
    // so "flip-bit 3" waits for three replies that can really be changed.
    if (frame.Letter != 'v' || reply.size() != 1 || reply[0].Bytes.size() != LiveSize)
        return;
    if (FFlipBits > 0) {
        --FFlipBits;
        reply[0].Bytes[2] ^= 0x01; // the elapsed time, low byte first: +/- 65536 s
        Out("FLIPPED");
    }
    if (FSplitReplies > 0) {
        --FSplitReplies;
        TReplySegment tail;
        // The last 8 bytes are copied before resize() cuts them off. Both parts go through Queue()
        // like any other reply, the second with its delay.
        tail.Bytes.assign(reply[0].Bytes.end() - 8, reply[0].Bytes.end());
        tail.DelayMs = 530;
        reply[0].Bytes.resize(LiveSize - 8);
        reply.push_back(std::move(tail));
        Out("SPLIT");
    }
}

// Applies the failure modes and puts the reply into FOut. Silent comes before garbage, and garbage
// before short, when several are on. The frame has been acted on by then, so a silent tester still
// starts and stops tests.
void TSimulator::Queue(std::vector<TReplySegment> reply, size_t expected, Clock::time_point now)
{
    if (FSilent)
        return;
    if (FGarbage) {
        // A wrong length: anything from 1 to twice the right one plus a few, never the right one.
        std::uniform_int_distribution<size_t> length(1, 2 * expected + 8);
        // For an expected length of 20 the draw runs from 1 to 48, and a drawn 20 becomes 21. A
        // command that has no reply gets 1 to 8 bytes.
        size_t n = length(FRandom);
        if (n == expected)
            n = expected + 1;
        TReplySegment noise;
        std::uniform_int_distribution<int> byte(0, 255);
        for (size_t k = 0; k < n; ++k)
            noise.Bytes.push_back(uint8_t(byte(FRandom)));
        reply.assign(1, std::move(noise));
    } else if (FShort && expected > 0) {
        // A budget shared by all segments. With segments of 12 and 8 bytes it is 10: the first is
        // cut to 10, the second to nothing and then skipped below. The minimum of 1 keeps a
        // one-byte reply whole.
        size_t keep = std::max<size_t>(1, expected / 2);
        for (TReplySegment& s : reply) {
            const size_t n = std::min(keep, s.Bytes.size());
            s.Bytes.resize(n);
            keep -= n;
        }
    }
    for (TReplySegment& s : reply) {
        if (s.Bytes.empty())
            continue;
        TPending p;
        p.Bytes = std::move(s.Bytes);
        // The delay counts from the arrival of the frame, not from the segment before. FOut is
        // sent strictly in order, so a late segment also holds back replies queued after it.
        p.NotBefore = now + std::chrono::milliseconds(s.DelayMs);
        FOut.push_back(std::move(p));
    }
}

// Writes what is due now and returns without waiting; Run() works out when to call again. One
// chunk normally moves FTxReady past now and ends the loop, while a short segment may leave room
// for the next one.
void TSimulator::ServiceOutput(Clock::time_point now)
{
    // A reply shorter than the "vanish-on" byte count: gone after its last byte.
    if (FVanishBudget && FOut.empty()) {
        // This also covers an armed letter in silent mode: nothing was queued, so it fires with 0
        // bytes sent.
        Fire();
        return;
    }
    while (FMaster >= 0 && !FOut.empty() && !FWaitWritable && now >= FTxReady && now >= FMasterPausedUntil) {
        TPending& p = FOut.front();
        if (now < p.NotBefore)
            return;
        // Pace at the line rate. A wake-up up to 2 ms late catches up the bytes it missed;
        // after a longer pause (an idle line) the next byte starts now.
        const Clock::time_point base = FTxReady >= now - 2ms ? FTxReady : now;
        // Example: 1 ms behind, 11 byte times have passed, so 8 + 11 = 19 bytes are due. At the
        // limit of 2 ms it is 8 + 23 = 31.
        const size_t due = ChunkBytes + size_t((now - base) / ByteTime);
        size_t n = std::min({due, size_t(64), p.Bytes.size() - p.Pos});
        if (FVanishBudget)
            n = std::min(n, *FVanishBudget);
        const ssize_t written = write(FMaster, p.Bytes.data() + p.Pos, n);
        if (written < 0) {
            // No byte is lost on an error, because Pos moves only after a successful write. EINTR
            // sets no pause, and the next pass simply tries again.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                FWaitWritable = true;
                FWriteRetryAt = now + WriteRetry;
            } else if (errno != EINTR)
                FMasterPausedUntil = now + MasterRetry; // keep the bytes, try again shortly
            return;
        }
        p.Pos += size_t(written);
        // Counted from base and not from now, so that a late wake-up does not add its delay to
        // every chunk and slow the line down.
        FTxReady = base + ByteTime * written;
        // p refers to the front element, so it must not be used once pop_front() has run.
        if (p.Pos >= p.Bytes.size())
            FOut.pop_front();
        if (FVanishBudget) {
            *FVanishBudget -= size_t(written);
            FFiringSent += size_t(written);
            if (*FVanishBudget == 0 || FOut.empty()) {
                Fire();
                return;
            }
        }
    }
}

// The armed vanish has come due.
void TSimulator::Fire()
{
    Out(std::string("FIRED ") + char(FFiringLetter) + " " + std::to_string(FFiringSent));
    Vanish();
}

// "vanish-on L [K]": L one command letter, K the reply bytes to send first (default 0).
// "vanish-on off" disarms.
bool TSimulator::ArmVanish(const std::string& letter, const std::string& bytes)
{
    if (letter == "off" && bytes.empty()) {
        FVanishOn.reset();
        Out("ARMED off");
        return true;
    }
    int k = 0;
    if (letter.size() != 1 || PayloadLength(uint8_t(letter[0])) < 0 || (!bytes.empty() && !ParseInt(bytes, k)))
        return false;
    // Set only after all tests have passed, so a refused line leaves an earlier arming as it was.
    // A new valid line replaces the letter and the count together.
    FVanishOn = uint8_t(letter[0]);
    FVanishOnBytes = size_t(k);
    Out("ARMED " + letter + " " + std::to_string(k));
    return true;
}

// "on" or "off" into a flag; false for any other word.
bool OnOff(bool& flag, const std::string& word)
{
    // Any other word leaves the flag as it was, so a mistyped line has no effect beyond the ERROR
    // reply.
    if (word != "on" && word != "off")
        return false;
    flag = word == "on";
    return true;
}

// Handles one line of at most three words; further words are ignored. A branch clears ok when its
// argument does not fit or the command is not possible now, and the end of the method then answers
// ERROR with the whole line.
void TSimulator::ControlLine(const std::string& line)
{
    std::istringstream in(line);
    std::string cmd, arg, arg2;
    in >> cmd >> arg >> arg2;
    if (cmd.empty())
        return;
    bool ok = true;
    if (cmd == "silent") {
        ok = OnOff(FSilent, arg);
    } else if (cmd == "short") {
        ok = OnOff(FShort, arg);
    } else if (cmd == "garbage") {
        ok = OnOff(FGarbage, arg);
    } else if (cmd == "vanish") {
        Vanish();
    } else if (cmd == "vanish-on") {
        ok = ArmVanish(arg, arg2);
    } else if (cmd == "return") {
        Return();
    } else if (cmd == "speed") {
        double d = 0;
        ok = ParseDouble(arg, d);
        if (ok) {
            // The time up to now is still charged at the old speed; without this call the new
            // speed would also apply to the stretch since the last update.
            AdvanceTo(Clock::now());
            FSpeed = d;
        }
    } else if (cmd == "flip-bit" || cmd == "split-reply") {
        int n = 1;
        ok = arg.empty() || ParseInt(arg, n);
        // The number replaces what was left of an earlier request and is not added to it, so 0
        // cancels the rest.
        if (ok)
            (cmd == "flip-bit" ? FFlipBits : FSplitReplies) = n;
    } else if (cmd == "drift") {
        char* end = nullptr;
        // Read here and not with ParseDouble(), which refuses negative numbers: "drift -10" is
        // valid and hands -0.1 to the tester.
        const double percent = std::strtod(arg.c_str(), &end);
        ok = !arg.empty() && end && *end == 0 && percent > -50 && percent < 50;
        if (ok) {
            AdvanceTo(Clock::now());
            FTester.SetClockDrift(percent / 100.0);
        }
    } else if (cmd == "start") {
        AdvanceTo(Clock::now());
        ok = !FTester.Running();
        if (ok)
            FTester.StartAtTester();
    } else if (cmd == "recharge") {
        FTester.Recharge();
        Out("RECHARGED");
    } else if (cmd == "prefill") {
        int n = 0;
        ok = ParseInt(arg, n) && n <= MaxStoredRecords && !FTester.Running();
        if (ok)
            FTester.Prefill(n);
    } else if (cmd == "capacity") {
        double d = 0;
        ok = ParseDouble(arg, d);
        if (ok)
            FTester.SetCapacityOverride(d);
    } else if (cmd == "button") {
        AdvanceTo(Clock::now());
        FTester.PressStop();
    } else if (cmd == "state") {
        AdvanceTo(Clock::now());
        std::string name = BlockName(FTester.Block());
        // A control byte in the name, a line break above all, would split the STATE line for
        // whoever parses it. Bytes from 0x80 up are passed on unchanged.
        for (char& c : name)
            if (uint8_t(c) < 0x20 || c == 0x7F)
                c = '?';
        Out("STATE running=" + std::to_string(FTester.Running() ? 1 : 0) +
            " elapsed=" + std::to_string(FTester.Zeit()) + " U=" + std::to_string(std::lround(FTester.Voltage())) +
            " I=" + std::to_string(std::lround(FTester.Current())) +
            " load=" + std::to_string(std::lround(FTester.LoadSetting())) +
            " mode=" + std::to_string(FTester.Block()[off::Testmodus]) + " name=" + name + " stored=" +
            std::to_string(FTester.Store().size()) + " interval=" + std::to_string(FTester.StoreInterval()));
    } else if (cmd == "store") {
        const auto& store = FTester.Store();
        // Built as one text and written by one Out() call, so no other message can land inside it.
        // Two records give the STORE line with count 2 and the interval, two lines of voltage and
        // current, and END.
        std::string text =
            "STORE " + std::to_string(store.size()) + " " + std::to_string(FTester.StoreInterval()) + "\n";
        for (const TRecord& r : store)
            text += std::to_string(r.U) + " " + std::to_string(r.I) + "\n";
        text += "END";
        Out(text);
    } else if (cmd == "block") {
        const TBlock& b = FTester.Block();
        Out("BLOCK " + HexBytes(b.data(), b.size(), false));
    } else if (cmd == "quit") {
        // Only sets the flag. The loop then ends by itself, and Run() still closes the pty and
        // removes the link.
        FQuit = true;
    } else {
        ok = false;
    }
    if (!ok)
        Out("ERROR " + line);
}

// Each pass handles the timers that are due, moves the simulation on, writes what may go out, and
// then sleeps in ppoll() until the next due time or until input comes. Input is handled last, so
// its reply is first written in the next pass. Returns 1 when the first pty cannot be opened,
// otherwise 0.
int TSimulator::Run()
{
    if (!OpenPty())
        return 1;
    const Clock::time_point start = Clock::now();
    FLastAdvance = start;
    if (FOptions.VanishAfter)
        FVanishAt =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*FOptions.VanishAfter));

    // The signals are blocked except inside ppoll(). One that arrives between the test of
    // QuitSignal and the wait stays pending and ends the wait at once, so it is not slept through.
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    sigprocmask(SIG_BLOCK, &blocked, &waitMask); // waitMask: the mask before, used while waiting

    while (!FQuit && !QuitSignal) {
        Clock::time_point now = Clock::now();
        if (FVanishAt && now >= *FVanishAt) {
            // Cleared so that it happens once. If the device is gone already, Vanish() does
            // nothing.
            FVanishAt.reset();
            Vanish();
        }
        if (FReturnAt && now >= *FReturnAt) {
            Return();
        }
        if (now - FLastAdvance >= ModelPeriod)
            AdvanceTo(now);
        if (FWaitWritable && now >= FWriteRetryAt)
            FWaitWritable = false;
        ServiceOutput(now);

        pollfd fds[2];
        nfds_t count = 0;
        // The array is filled anew on each pass and the master's place depends on whether stdin is
        // still open. -1 means that the descriptor is not watched this time.
        int stdinIndex = -1, masterIndex = -1;
        if (FStdinOpen) {
            fds[count] = {STDIN_FILENO, POLLIN, 0};
            stdinIndex = int(count++);
        }
        if (FMaster >= 0) {
            short events = 0;
            if (now >= FMasterPausedUntil)
                events |= POLLIN;
            if (FWaitWritable)
                events |= POLLOUT;
            // With no events the master is left out altogether: poll reports a hang-up even when
            // nothing is asked for, and the wait would end at once during the pause.
            if (events) {
                fds[count] = {FMaster, events, 0};
                masterIndex = int(count++);
            }
        }

        // The next model update is the latest time to wake, so the loop sleeps 10 ms at most; the
        // conditions below can only bring it forward.
        Clock::time_point wake = FLastAdvance + ModelPeriod;
        if (FMaster >= 0 && now < FMasterPausedUntil)
            wake = std::min(wake, FMasterPausedUntil);
        if (!FOut.empty() && !FWaitWritable)
            wake = std::min(wake, std::max(FTxReady, FOut.front().NotBefore));
        if (FWaitWritable)
            wake = std::min(wake, FWriteRetryAt);
        if (FVanishAt)
            wake = std::min(wake, *FVanishAt);
        if (FReturnAt)
            wake = std::min(wake, *FReturnAt);
        // A time already past becomes a wait of zero, because ppoll() refuses a negative timeout.
        const auto wait = std::max(Clock::duration::zero(), wake - now);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};

        const int ready = ppoll(fds, count, &timeout, &waitMask);
        if (ready < 0) {
            // A signal ended the wait; the loop condition then looks at QuitSignal.
            if (errno == EINTR)
                continue;
            Err(std::string("poll: ") + std::strerror(errno));
            break;
        }
        // Read again after the sleep, so that the tester's update and the delays of a reply count
        // from when the frame was received.
        now = Clock::now();
        if (masterIndex >= 0 && FMaster >= 0) {
            const short re = fds[masterIndex].revents;
            if (re & POLLOUT)
                FWaitWritable = false;
            if (re & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t buffer[4096];
                // One read per pass is enough: bytes left over make the next ppoll() return at
                // once.
                const ssize_t n = read(FMaster, buffer, sizeof(buffer));
                if (n > 0)
                    Received(buffer, size_t(n), now);
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    FMasterPausedUntil = now + MasterRetry; // EIO: the slave side is closed for now
            }
        }
        if (stdinIndex >= 0 && (fds[stdinIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
            if (n > 0) {
                FStdinBuffer.append(buffer, size_t(n));
                size_t eol;
                // One read may bring several lines or part of one. What has no line end yet stays
                // in the buffer for the next read, and lines after "quit" are not run.
                while ((eol = FStdinBuffer.find('\n')) != std::string::npos && !FQuit) {
                    std::string line = FStdinBuffer.substr(0, eol);
                    FStdinBuffer.erase(0, eol + 1);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    ControlLine(line);
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                FStdinOpen = false; // EOF: keep serving the device
            }
        }
    }
    ClosePty();
    Out("BYE");
    return 0;
}

// A closed stdin/stdout/stderr would let the pty take descriptor 0, 1 or 2.
void GuardStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() gives the lowest free number. As the loop goes upwards, that is normally fd
            // itself, and dup2() is needed only when it is not.
            const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    GuardStandardDescriptors();
    // Writing to an output whose reader has gone then fails with an error that Out() clears,
    // instead of ending the process with the link still in place.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    // The same three signals that Run() blocks outside its wait. A new one belongs in both places.
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    TOptions options;
    const int parsed = ParseOptions(argc, argv, options);
    // Exit code 0 after the help text and 2 for a wrong command line; 1 is left for a pty that
    // could not be opened.
    if (parsed != 0)
        return parsed > 0 ? 0 : 2;
    TSimulator simulator(options);
    return simulator.Run();
}
