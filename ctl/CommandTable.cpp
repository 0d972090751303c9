/*
 * Keeps the command line's options and commands as constant tables and answers look-ups in them
 * for the parser and the help texts. An option's row says how its value is read and carries a
 * store function, which puts the value into Options once Parser has read it, or returns the reason
 * for refusing it. A command accepts exactly the options that its help rows list, so adding or
 * dropping a help row changes the parsing as well as the text. Row order counts too: help prints
 * in it, and options that need another are checked in it. Pointers and views handed out stay valid
 * for the whole run, as the tables are static.
 */
#include "ctl/CommandTable.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace obrindel::ctl {
namespace {

// Parser::Number holds typed values to these bounds before a store function runs. Both must stay
// within the range of int, because the stores for --retries and --parallel narrow the long long
// with a plain cast.
constexpr long long kMaxRetries = 100;
constexpr long long kMaxParallel = 10000;

// The first field is how many milliseconds a bare number's unit has, the second that unit's name
// in error messages. Here a bare 250 is 250 ms, while a bare 1.5 is refused: the half millisecond
// has no place in the count, so the message offers 1 or 2 instead.
constexpr TimeRule kTimeoutRule{1, "milliseconds"};
// A bare number is multiplied by 1000 here, so 0.5 becomes 500 ms and 300 becomes five minutes,
// where the same 300 under kTimeoutRule is 300 ms. Swapping the two rules on an option would
// silently change what existing scripts wait for.
constexpr TimeRule kSecondsRule{1000, "seconds"};
// A run from cron may take hours; a deadline is typed in minutes as often as in seconds.
constexpr TimeRule kDeadlineRule{1000, "seconds", std::chrono::milliseconds(1), std::chrono::hours(24), true};

// What a store function returns when it accepted the value. Parser::Option throws a UsageError
// with whatever non-empty text comes back, so a store must return this on success. Refusals are
// wrapped in std::string_view so that all returns of a lambda have one type; they view string
// literals, which outlive the call.
constexpr std::string_view kTaken{};

// In the order the manual page lists them, each in its group; the order in which the options
// that need another are checked, too.
constexpr OptionEntry kOptions[] = {
    {.name = "--help",
     .alias = "-h",
     .store = [](Options& o, const ReadValue&) {
       // The command has to be saved before the next line overwrites it, or the help would be
       // asked of kHelp itself. For "set --help", helpFor becomes kSet and command becomes kHelp.
       o.helpFor = o.command;
       // Parser::Option looks for this value right after the store and sets helpAsked, on which
       // ParseArguments returns without reading further words or calling Check. So "ports --help
       // --bogus" shows the help, while "ports --bogus --help" fails at the unknown option first.
       o.command = Command::kHelp;
       return kTaken;
     },
     .help = "show this text",
     .group = PageGroup::kProgram,
     .page = R"page(Show the commands; after or before a command, that command's options.)page"},
    {.name = "--version",
     .alias = "-V",
     .store = [](Options& o, const ReadValue&) {
       o.command = Command::kVersion;
       return kTaken;
     },
     .help = "show the version",
     .group = PageGroup::kProgram,
     .page = R"page(Show the version.
It stands alone: after a command it is refused as an option that command does not take.)page"},
    {.name = "--from",
     .kind = ValueKind::kText,
     .valueWord = "FILE",
     .example = "devices.csv",
     .store = [](Options& o, const ReadValue& v) {
       // "--from=" arrives here as an empty text, since the parser takes whatever follows the '='
       // as the value. A lone "-" is no option to IsOption, so it passes as a value and is kept as
       // the name for standard input.
       if (v.text.empty()) return std::string_view("--from needs a file name, or - for standard input: for instance --from devices.csv");
       // Appended, not assigned: the option is repeatable, so Parser does not refuse a second one,
       // and the files keep the order in which they were typed.
       o.files.push_back(v.text);
       return kTaken;
     },
     .repeatable = true,
     .text = TextValue::kFileName,
     .group = PageGroup::kDevices,
     .page = R"page(Also every device listed in
.IR FILE ,
or on standard input for
.BR \- ;
see
.BR "DEVICE FILES" .
May be given more than once.)page"},
    {.name = "--found",
     .store = [](Options& o, const ReadValue&) {
       // This alone satisfies the parser's demand for devices: "ports --found" passes
       // Parser::Check with no DEVICE and no --from. Together with --dry-run it is refused there,
       // whichever of the two came first, because Check runs after all words are read.
       o.found = true;
       return kTaken;
     },
     .help = "also every device that answers a search",
     .group = PageGroup::kDevices,
     .page = R"page(Also every device that answers a search (as
.B find
makes it, with the options of
.BR Search ),
each once, at the address its answer came from: a device is taken only when it
announces that very address, or a host name that resolves to it within the search's wait.
An address on the networks of several cards is taken once for each card it answered through, as
.IR ADDRESS % CARD .
Any other answer (a host announcing another address) is reported and not asked.
At most 65,536 devices are taken, and at most 256 announced names resolved, from one search.
With
.B set
and
.BR check ,
.B \-\-port
and
.B \-\-mode
are needed.)page"},
    {.name = "--to",
     .kind = ValueKind::kText,
     .valueWord = "TARGET",
     .example = "10.77.0.0/24",
     .store = [](Options& o, const ReadValue& v) {
       // Only an empty target is refused at this point. The kText kind hands the text over as
       // typed, so a malformed range or a wide one gets past the parser and has to be refused by
       // whoever resolves the targets.
       if (v.text.empty()) {
         return std::string_view("--to needs where to search: an address, a host name or a range, for instance --to 10.77.0.0/24");
       }
       o.to.push_back(v.text);
       return kTaken;
     },
     .repeatable = true,
     .needs = "--found",
     .needsWhy = "says where the search of --found goes",
     .text = TextValue::kHostName,
     .group = PageGroup::kSearch,
     .page = R"page(Search here instead of broadcasting from every local address; may be given more than once.
.I TARGET
is an IPv4 address (a subnet's broadcast address too, such as 10.77.0.255, where the routers on
the way forward such broadcasts: most do not unless told to), a host name, which resolves
before anything is sent, or a range of at most a /16 written as an address and a prefix
length, such as
.BR 10.77.0.0/24 ,
whose every host address is searched (all but the first and the last, which name the network
and reach all of it; all of a /31 or /32).
An address or a range followed by
.BI % CARD
(10.70.0.2%eth2, 10.70.0.0/24%eth2) is searched through that card of this host, whatever the
routes choose, from the card's own address: each cell of devices at one factory address, each
cell behind a card of its own, can so be searched, and what answers through the card is listed
as
.IB ADDRESS % CARD
where the networks of several cards hold its address, which
.B \-\-found
then asks through that card.
A card this host does not have, or one after a host name, is refused with exit status 2.
A range wider than a /16 (65,536 addresses), one whose address has bits set beyond its prefix
(10.77.0.5/24), a multicast or reserved range, 0.0.0.0/8, the broadcast address
255.255.255.255 and a name that does not resolve (within the bound of
.BR NOTES )
are refused with exit status 2, saying what to give instead.
Ranges that overlap are searched once.
The answers are taken as a broadcast's: they come from each device's own address, beyond the
routers, and
.B \-\-found
takes a device only at the address its answer came from.
Without
.BR \-\-to ,
nothing is searched beyond the local networks; with it, nothing is broadcast on them, so that
a search of a distant cell finds only the devices there.)page"},
    {.name = "--rate",
     .kind = ValueKind::kRate,
     .valueWord = "N",
     .example = "500",
     .store = [](Options& o, const ReadValue& v) {
       // Already converted to searches a second: Parser::Rate turns "2/ms" into 2 * 1000 = 2000.
       // The field stays empty when the option is not given, and Options::Rate() then supplies
       // kDefaultRate. As --to itself needs --found, "ports --rate 500" is first told to add --to,
       // and once that is there, to add --found.
       o.rate = v.rate;
       return kTaken;
     },
     .needs = "--to",
     .needsWhy = "paces a search that goes to the addresses of --to",
     .help = "with --to: at most N searches a second: 500, 500/s or 2/ms (default 200)",
     .group = PageGroup::kSearch,
     .page = R"page(With
.BR \-\-to :
at most
.I N
searches a second, and never more than a fiftieth of a second's at once, so that a large
range does not flood the networks on the way:
.BR 500 ,
.B 500/s
or
.B 2/ms
(2,000 a second), from 1 to 100,000 a second; default 200, which sweeps a /16 in about 5.5
minutes.
Each address swept is looked up on its network (ARP) by the last router on the way, or by this
computer for a network it is attached to; Linux keeps at most 1,024 such entries by default,
each for some seconds, and drops what a faster sweep sends beyond them, so that devices go
unfound with no error anywhere.
Raise the rate where the routers keep more (or for a sparse range); for a network this computer
is attached to, a search without
.B \-\-to
(a broadcast) needs no look-ups at all.
There, this computer holds each datagram to an address that no host has for its look-up, about
3 seconds, and on Linux its socket holds some 250 of them: beyond that the system refuses more for a
while, the sweep waits, and it goes on no faster than the look-ups end (on the order of 80
addresses a second).)page"},
    {.name = "--rounds",
     .kind = ValueKind::kWhole,
     .valueWord = "N",
     .example = "3",
     .store = [](Options& o, const ReadValue& v) {
       // The cast loses nothing, because Number has held the value between the least and most
       // given below, 1 to kMaxRounds. Zero is refused, so Options::Rounds() gives at least one
       // round for a parsed command line.
       o.rounds = static_cast<int>(v.whole);
       return kTaken;
     },
     .least = 1,
     .most = kMaxRounds,
     .needs = "--found",
     .needsWhy = "is for the search that --found makes",
     .group = PageGroup::kSearch,
     .page = R"page(Make the search
.I N
times, from 1 to 20 (default 1), spread over the wait, and take every device that answered any
of them, once: a burst of answers from thousands of devices at once may overflow this host's
receive buffer and lose some, and a later round brings those back.
The wait counts from the first round's last datagram; round
.I k
starts
.IR k / N
of the wait after that, or when the round before it has sent its last datagram if that is
later, and the search ends when the wait is over, but never sooner than
.RI 1/ N
of the wait after the last round's last datagram.)page"},
    {.name = "--wait",
     .kind = ValueKind::kTime,
     .valueWord = "TIME",
     .example = "1.5s",
     .store = [](Options& o, const ReadValue& v) {
       // Left empty when not given, so that Options::Wait() can fall back on kDefaultWait. With
       // kSecondsRule a bare 0.5 arrives as 500 ms. Like --to and --rounds, it is free of --found
       // in find, which does not list that option.
       o.wait = v.time;
       return kTaken;
     },
     .time = kSecondsRule,
     .needs = "--found",
     .needsWhy = "is for the search that --found makes",
     .group = PageGroup::kSearch,
     .page = R"page(How long
.B find
(or the search of
.BR \-\-found )
waits for answers, with
.B \-\-to
after the last address is searched: for instance
.BR 1.5s ,
.BR 300ms ,
or a bare number of seconds such as
.BR 0.5 ;
default 1s.)page"},
    {.name = "--port",
     .kind = ValueKind::kPortName,
     .valueWord = "NAME",
     .example = "eth0",
     .store = [](Options& o, const ReadValue& v) {
       // The name has passed WhyNoPortName in Parser::Read by now. The option is single-valued, so
       // a second --port is refused before its store runs, even when it repeats the same name; the
       // last one does not win.
       o.port = v.text;
       return kTaken;
     },
     .offers = "eth0 eth1",
     .group = PageGroup::kSetting,
     .page = R"page(The port to set, for instance eth0.
A name so long that the request would not fit in the 1,024 bytes a device reads is refused.)page"},
    {.name = "--mode",
     .kind = ValueKind::kMode,
     .valueWord = "MODE",
     .example = "data-channel",
     .store = [](Options& o, const ReadValue& v) {
       // ReadMode has already turned a number or a name into the mode's number. The field is an
       // optional because 0 is a mode of its own: testing the number for zero would confuse "mode
       // 0" with "no mode given".
       o.mode = v.mode;
       return kTaken;
     },
     .offers = "0 1 2 service data-channel video-encoder 业务接口 数据通道接口 视频编码器连接接口",
     .group = PageGroup::kSetting,
     .page = R"page(The mode to set: its number, its Chinese name, or the English alias of that name:
.RS
.TP 4
.B 0
\*[m0],
.B service
.TQ
.B 1
\*[m1],
.B data\-channel
.TQ
.B 2
\*[m2],
.B video\-encoder
.RE)page"},
    {.name = "--checksum",
     .kind = ValueKind::kChecksum,
     .valueWord = "on|off",
     .example = "on",
     .store = [](Options& o, const ReadValue& v) {
       // Three states matter here: on, off and not given. The last must stay apart from off, since
       // set then keeps the device's own setting and check compares none unless a line gives one.
       o.checksum = v.checksum;
       return kTaken;
     },
     .offers = "on off 开启 关闭 On Off",
     .group = PageGroup::kSetting,
     .page = R"page(The hardware checksum setting to set:
.B on
or
.BR off ,
or the window's names for them, \*[c1] and \*[c0]
(the English window's
.BR On " and " Off ;
.BR true " and " false
are taken too).
Without it, each device's current setting for the port is kept.)page"},
    {.name = "--verify",
     .store = [](Options& o, const ReadValue&) {
       // An option without a kind is a switch, whose store ignores the ReadValue it is passed.
       // Giving it twice is harmless, as Parser records only options with values for its duplicate
       // check, but "--verify=yes" is refused before this runs.
       o.verify = true;
       return kTaken;
     },
     .help = "ask each device afterwards and compare mode and checksum with what was sent",
     .group = PageGroup::kSetting,
     .page = R"page(After each configuration that the device accepted, ask it again (a query) and compare the
port's mode and checksum setting with what was sent; a difference is the result
.BR mismatch .)page"},
    {.name = "--if-needed",
     .store = [](Options& o, const ReadValue&) {
       // Independent of --verify: both flags may be set together, and neither store looks at the
       // other. Only set lists these two, so for any other command they end in an error that says
       // "only set takes it".
       o.ifNeeded = true;
       return kTaken;
     },
     .help = "read each port first, and send nothing to one that shows that mode and\n"
             "checksum setting already (without --checksum: that mode): its result is\n"
             "ok, \"already set\"; with --verify it is still read back",
     .group = PageGroup::kSetting,
     .page = R"page(For
.BR set :
read each port first (a query), and send no configuration to one that shows the mode and
checksum setting asked already (without
.BR \-\-checksum ,
whose setting is the device's own: the mode asked); its result is
.B ok
with the message \(lqalready set\(rq, and
.B changed
false.
A line without
.B \-\-checksum
reads the port first anyway: that one query serves both.
With
.BR \-\-verify ,
a port left alone is still read back, and its result says whether it still shows the setting.)page"},
    {.name = "--strict",
     .store = [](Options& o, const ReadValue&) {
       // Only check's help rows list this option, so only check can set the flag. Listing it in a
       // shared block of rows such as kRequestRows would make ports and set accept it as well.
       o.strict = true;
       return kTaken;
     },
     .help = "also ask the devices that a record lists without ports (they did not answer\n"
             "when it was made): each is a difference until the record is made again;\n"
             "without it they are left out, and standard error says how many",
     .group = PageGroup::kSetting,
     .page = R"page(For
.BR check :
also ask the devices of a record's lines that hold no port because the device failed when the
record was made (its
.B result
there is
.BR no\-answer ,
or another but
.BR ok ).
Each such device is a difference: its result is
.B unrecorded
when it answers now, and says why when it does not; so the check fails until the record is made
again.
Without
.BR \-\-strict ,
they are left out, and a report on standard error says how many devices were left out so, and
that
.B \-\-strict
asks them.)page"},
    {.name = "--timeout",
     .kind = ValueKind::kTime,
     .valueWord = "TIME",
     .example = "250ms",
     .store = [](Options& o, const ReadValue& v) {
       // Replaces kDefaultTimeout directly. The field is no optional, so later code cannot tell a
       // typed 300ms from the default; an option whose absence matters needs an optional field, as
       // --wait has.
       o.timeout = v.time;
       return kTaken;
     },
     .time = kTimeoutRule,
     .help = "wait this long for an answer to each try: 250ms, 1.5s, or a bare number of\n"
             "milliseconds (default 300ms)",
     .group = PageGroup::kRequests,
     .page = R"page(How long to wait for an answer to each try: for instance
.BR 250ms ,
.BR 1.5s ,
or a bare number of milliseconds such as
.BR 250 ;
default 300ms.)page"},
    {.name = "--retries",
     .kind = ValueKind::kWhole,
     .valueWord = "N",
     .example = "3",
     .store = [](Options& o, const ReadValue& v) {
       // Counts the tries after the first one, so 0 is valid and means a single try, and the
       // default of 2 makes three in all. The range of 0 to kMaxRetries was checked before the
       // cast.
       o.retries = static_cast<int>(v.whole);
       return kTaken;
     },
     .least = 0,
     .most = kMaxRetries,
     .help = "try again this often when no answer comes (default 2)",
     .group = PageGroup::kRequests,
     .page = R"page(How often to try again when no answer comes; default 2, so three tries in all.)page"},
    {.name = "--parallel",
     .kind = ValueKind::kWhole,
     .valueWord = "N",
     .example = "128",
     .store = [](Options& o, const ReadValue& v) {
       // At least 1, because with 0 no request could ever be waiting for its answer. The upper
       // bound, kMaxParallel, is checked before this cast, so the value fits an int.
       o.parallel = static_cast<int>(v.whole);
       return kTaken;
     },
     .least = 1,
     .most = kMaxParallel,
     .help = "at most N requests waiting for answers at once (default 64); never more\n"
             "than one per device",
     .group = PageGroup::kRequests,
     .page = R"page(At most
.I N
requests waiting for answers at once; default 64.
Never more than one per device.)page"},
    {.name = "--reply-port",
     .kind = ValueKind::kReplyPorts,
     .valueWord = "PORTS",
     .example = "7200",
     .store = [](Options& o, const ReadValue& v) {
       // Both ends are set together, from a range that Parser::Read has checked to lie in 1 to
       // 65535 and not to run backwards, so the casts to 16 bits lose nothing. A single port
       // stands for eight: 7200 gives 7200 to 7207, and the highest single port accepted is 65528,
       // whose range ends at 65535.
       o.replyPort = static_cast<std::uint16_t>(v.whole);
       // Must be written along with the first port: a first port without its end would leave 0
       // here, below the start of the range. Both fields stay 0 only when the option is absent,
       // which means ports picked by the system.
       o.replyPortLast = static_cast<std::uint16_t>(v.last);
       return kTaken;
     },
     .help = "receive answers on these UDP ports: FIRST-LAST, or PORT for PORT to PORT+7\n"
             "(default: ports the system picks); each try waiting for an answer has a\n"
             "port of its own, which then rests a minute, so no more tries go out in a\n"
             "minute than there are ports: the rest wait for one. Pick ports outside\n"
             "the system's ephemeral range, from which any socket may be given one just\n"
             "when it is wanted (Linux: net.ipv4.ip_local_port_range, 32768-60999 unless\n"
             "set otherwise; Windows: 49152-65535)",
     .group = PageGroup::kRequests,
     .page = R"page(Receive the devices' answers on the UDP ports
.IR PORTS :
.IR FIRST \- LAST ,
or
.I PORT
for
.I PORT
to
.IR PORT +7,
for a firewall that must let them in.
By default the system picks free ports as they are needed.
Each try of a request has a port of its own, from which it is sent and which it names, so that
each answer is known for its try.
A port of the range rests a minute after every try it served, answered or not, also into the
next run on the range (what each port has still to rest is kept in a file of the user's own:
.IR $XDG_RUNTIME_DIR/obrindelctl ,
else
.IR /tmp/obrindelctl\-UID ;
on Windows
.IR %LOCALAPPDATA%\eObrindel ):
a device that answers late, or sends one answer twice, has that answer reported, never taken
for another request's, of this run or the next.
So no more tries go out in a minute than the range has ports: give a range of at least as many
ports as tries a minute of the run, and of the runs after it, sends (a query, a configuration
and a read-back for each line of
.BR "set \-\-verify" ,
and the retries), or shorten the rest with
.BR \-\-reply\-port\-rest ;
beyond that, requests wait for a port, and the run says so.
A retry that finds no port free within its time-out is not sent: the result says so
.RI ( "no reply port was free for another try" ).
Pick ports outside the system's ephemeral range, from which the system gives a port to any
socket, of any program, that asks for a free one: a port there may be another's just when a
request wants it.
On Linux that range is
.B net.ipv4.ip_local_port_range
(32768\-60999 unless set otherwise; see
.BR sysctl (8)),
on Windows 49152\-65535, as
.B netsh int ipv4 show dynamicport udp
shows it.
A range that overlaps it is warned of on standard error, once, before anything is sent; the run
goes on.
Without a range, a port that served a request to a device serves no other request to that device
for a minute, and one whose try went unanswered serves no request at all for a minute (its answer
may yet come, from any address); obrindelctl opens as many ports as it needs, up to its limit of
open files, which it raises as far as the system allows
.RB ( "ulimit \-n" ),
leaving room for everything else it opens: at that limit the port that has rested longest gives
way to a new one. When the system has no port left to give (its ephemeral range, where many
devices are silent), tries wait, in order, for a port whose rest ends, and the run says so once;
none fails for it.)page"},
    {.name = "--reply-port-rest",
     .kind = ValueKind::kTime,
     .valueWord = "TIME",
     .example = "10s",
     .store = [](Options& o, const ReadValue& v) {
       // A bare number counts in seconds here, unlike in --timeout: 10 is 10,000 ms. Every command
       // that lists this option lists --reply-port too, as both stand in kRequestRows, so
       // Parser::Check refuses it wherever --reply-port was not given.
       o.replyPortRest = v.time;
       return kTaken;
     },
     .time = kSecondsRule,
     .needs = "--reply-port",
     .needsWhy = "is for the ports of --reply-port, which rest after each try",
     .help = "with --reply-port: rest each port this long after a try, not a minute\n"
             "(a bare number counts in seconds); an answer that comes later than that,\n"
             "or a copy a device sends again that late, may then be taken for another\n"
             "request's",
     .group = PageGroup::kRequests,
     .page = R"page(With
.BR \-\-reply\-port :
rest each port of the range this long after a try, instead of a minute, so that a small range
serves more tries; a bare number counts in seconds.
The risk: an answer that comes later than the rest, or a copy of one that a device sends again
that late, reaches a port that serves another request by then, and is taken as that request's
answer when it comes from that request's device.
Keep it well above the time the devices take to answer.)page"},
    {.name = "--dry-run",
     .store = [](Options& o, const ReadValue&) {
       // Combined with --found this is refused in Parser::Check, not here, because the two options
       // may come in either order and a store sees only what was read before it.
       o.dryRun = true;
       return kTaken;
     },
     .help = "print the bytes each device would get, and send nothing",
     .group = PageGroup::kRequests,
     .page = R"page(Print the exact bytes each device would get, each request on a line of its own, and send
nothing.
The port that a request's answer is to come to is chosen as it goes out, so it is shown as
.BR "<reply port>" .
Without
.BR \-\-checksum ,
the query that reads the current setting comes first, and the configuration's checksum setting
shows as
.BR "<read from the device>" .
Host names are not resolved.)page"},
    {.name = "--deadline",
     .kind = ValueKind::kTime,
     .valueWord = "TIME",
     .example = "5m",
     .store = [](Options& o, const ReadValue& v) {
       // The only time that takes minutes: under kDeadlineRule "5m" is 5 * 60,000 = 300,000 ms.
       // "1440m" is exactly the 24 hours allowed and passes, while "1440.5m" comes to 30 seconds
       // more and is refused.
       o.deadline = v.time;
       return kTaken;
     },
     .time = kDeadlineRule,
     .help = "stop the work this long after the start, as Ctrl-C does (what is not done\n"
             "then gets the result \"stopped\"), and end with exit status 1: 5m, 90s, 1500ms,\n"
             "or a bare number of seconds",
     .group = PageGroup::kRun,
     .page = R"page(Stop the work this long after the program started, as a stop signal stops it (see
.BR "EXIT STATUS" ):
nothing more is sent, each line that is not done (its request waiting, its next request not
sent, or its work not begun) gets the result
.BR stopped ,
a report on standard error says that the deadline passed and what was done, and the exit
status is 1.
.B find
(and the search of
.BR \-\-found )
ends its search then, listing what answered.
For instance
.BR 5m ,
.B 90s
or
.BR 1500ms ;
a bare number counts in seconds.)page"},
    {.name = "--summary",
     .kind = ValueKind::kText,
     .valueWord = "FILE",
     .example = "run.json",
     .store = [](Options& o, const ReadValue& v) {
       // The value may be empty, as in "--summary=", and a file name is needed. Unlike --from,
       // this option is not repeatable, so a second one never gets as far as this store.
       if (v.text.empty()) return std::string_view("--summary needs a file name: for instance --summary run.json");
       // A lone "-" is taken as a value by the parser, so it has to be turned away here; otherwise
       // the summary would go to a file of that name or mix with the results.
       if (v.text == "-") {
         return std::string_view(
             "--summary cannot go to standard output, which the results take: give a file, for instance --summary run.json");
       }
       // Only the name is kept. Whether the file can be written is not known at this point, so a
       // bad folder does not show up as an error of the parser.
       o.summary = v.text;
       return kTaken;
     },
     .text = TextValue::kFileName,
     .help = "at the end, after a stop or the deadline too, write the run's counts to\n"
             "FILE as one JSON object on one line: command, devices, lines, results by\n"
             "name, changed, unanswered, elapsedMs and exit (see obrindelctl(1))",
     .group = PageGroup::kRun,
     .page = R"page(At the end of the run, after a stop or the deadline too, and after an input error found before
anything was sent (not after a command line that cannot be read at all, which leaves
.I FILE
as it was), write the run's counts to
.I FILE
as one JSON object on one line (see
.BR Summary ),
so that a script or a monitoring check reads them without reading the lines for people, and
without anything added to standard output, which the results keep.
The file is written whole: as
.IB FILE .tmp
first, which then takes the name
.IR FILE ,
so that a reader never finds part of it.
A
.I FILE
that cannot be written (its folder is missing, say) is an input error before anything is sent,
with exit status 2;
.B \-
is refused, as the results have standard output.)page"},
    {.name = "--json",
     .store = [](Options& o, const ReadValue&) {
       // The same test stands in --csv the other way round, because only the option read second
       // can see the clash: "--csv --json" stops here, "--json --csv" there. Repeating --json is
       // allowed, since the format is then kJson already and not kCsv. A third format would need
       // its test in each of the stores.
       if (o.format == Format::kCsv) return std::string_view("--json and --csv exclude each other: give one of them");
       o.format = Format::kJson;
       return kTaken;
     },
     .help = "one JSON object per device (JSON Lines)",
     .group = PageGroup::kOutput,
     .page = R"page(One JSON object per device line (JSON Lines), pure ASCII: characters beyond it are written
as
.B \eu
escapes.)page"},
    {.name = "--csv",
     .store = [](Options& o, const ReadValue&) {
       // Tested before the assignment below, which would otherwise overwrite the earlier choice
       // and let the last option win without a word.
       if (o.format == Format::kJson) return std::string_view("--json and --csv exclude each other: give one of them");
       o.format = Format::kCsv;
       return kTaken;
     },
     .help = "CSV after a header line",
     .group = PageGroup::kOutput,
     .page = R"page(CSV (RFC 4180) after a header line.)page"},
};

// Every group that an option names in its .group has one row here, so an option put in a new group
// needs a row for it too. The longer texts are manual page markup, where a line's leading dot and
// the backslashes have a meaning. ParseArguments and HelpText do not read this table.
constexpr PageGroupEntry kPageGroups[] = {
    {PageGroup::kProgram, "Program", false, "", "", ""},
    {PageGroup::kDevices, "Devices", true, "", R"page(.TP
.I DEVICE
An IPv4 address in dotted decimal, without leading zeros
.RB ( 10.0.0.7 ),
or a host name.
Addresses that reach no one device (multicast, the broadcast address 255.255.255.255,
0.0.0.0/8, 240.0.0.0/4) are refused, and so is a number in any other form
.RB ( 010.0.0.7 ", " 167772167 ),
rather than read as some other address.
.IP
.IR ADDRESS % CARD
.RB ( 10.70.0.2%eth1 ,
as an IPv6 address names its scope) is the device at that address behind this host's card
.IR CARD :
its requests leave through that card whatever the routes say, and an answer is taken only when
it comes in through it.
This is how devices with one address in separate cells, each on its own card, are told apart
(find lists them so); on Windows the card is its name as Windows shows it
.RB ( "Ethernet 2" )
or its interface index.
A card this host does not have is an input error before anything is sent, as is a card after a
host name or the loopback card, which reaches no device.
An address without a card goes as the routes say, and takes its answer from any card.)page", ""},
    {PageGroup::kSearch, "Search", true, R"page(find, and the search of \-\-found)page", "", ""},
    {PageGroup::kSetting, "Setting", true, "", "", R"page(.PP
For
.BR check ,
.BR \-\-port ,
.B \-\-mode
and
.B \-\-checksum
say what is expected of the port of each line that gives none (and of the devices on the
command line and of
.BR \-\-found );
without
.BR \-\-checksum ,
a checksum setting is compared only where a line gives one.)page"},
    {PageGroup::kRequests, "Requests", true, "", "", ""},
    {PageGroup::kRun, "Run", true, "", "", ""},
    {PageGroup::kOutput, "Output", true, "", "", ""},
};

// The help of every command that does work; a command takes the options its help lists.

constexpr HelpRow kFindRows[] = {
    {"", ""},
    {"--to",
     "search here, instead of broadcasting: an IPv4 address (a subnet's broadcast\n"
     "address too, where the routers forward it), a host name, or a range of at\n"
     "most a /16 such as 10.77.0.0/24, whose every host address is searched; an\n"
     "address or range with %CARD (10.70.0.0/24%eth2) is searched through that\n"
     "card of this host alone; may be given more than once"},
    {"--rate", ""},
    {"--rounds",
     "search N times, spread over the wait, and list what answered any of them\n"
     "(default 1)"},
    {"--wait",
     "how long to wait for answers (with --to, after the last address is\n"
     "searched): 1.5s, 300ms, or a bare number of seconds (default 1s)"},
    {"--deadline",
     "end the search this long after the start, listing what answered, with\n"
     "exit status 1: 5m, 90s, 1500ms, or a bare number of seconds"},
    {"--summary",
     "at the end, write the run's counts to FILE as one JSON object on one line\n"
     "(see obrindelctl(1))"},
    {"--json", "one JSON object per device: device, card, localAddress, source"},
    {"--csv", "CSV with the same columns, after a header line"},
    {"--help", ""},
};

// What ports, set and check share: the search of --found, the requests, the run.
constexpr HelpRow kSearchForFoundRows[] = {
    {"--found", ""},
    {"--to",
     "with --found: search here, instead of broadcasting: an address, a host\n"
     "name or a range of at most a /16, either with %CARD to go through that card\n"
     "(see obrindelctl find --help); may be given more than once"},
    {"--rate", ""},
    {"--rounds", "with --found: search N times, spread over the wait (default 1)"},
    {"--wait",
     "with --found: how long the search waits for answers: 1.5s, 300ms, or a\n"
     "bare number of seconds (default 1s)"},
};

// Shared by ports, set and check, which therefore take the same request options. A row with an
// empty name prints a blank line and then its text as a heading. A row with an empty text shows
// the option's own .help from kOptions, so this short form suits only options that have one;
// --wait or --from, which have none, would print with nothing beside them. The find command lists
// --deadline and --summary itself, and so refuses --timeout and the rest.
constexpr HelpRow kRequestRows[] = {
    {"", "Requests:"}, {"--timeout", ""}, {"--retries", ""}, {"--parallel", ""}, {"--reply-port", ""}, {"--reply-port-rest", ""},
    {"--dry-run", ""}, {"", "Run:"},     {"--deadline", ""}, {"--summary", ""},
};

// The DEVICE row is more than text: TakesDevices looks for a row of exactly this name, and without
// it ports would refuse every address on its command line. It names no option, so HelpText prints
// the name as it stands, with no value word added.
constexpr HelpRow kPortsDeviceRows[] = {
    {"", "Devices:"},
    {"DEVICE",
     "an IPv4 address (10.0.0.7) or a host name; ADDRESS%CARD for the device at\n"
     "the address that this host reaches through its card CARD (10.0.0.7%eth1)"},
    {"--from",
     "also every device in FILE (\"-\": standard input): one a line, CSV lines\n"
     "whose first field (or column \"device\", after a header line) is the\n"
     "device, or JSON Lines with a member \"device\", such as the results of\n"
     "find, ports or set; '#' starts a comment line; at most 1,000,000 lines of\n"
     "at most 65,536 bytes"},
};

// The --help row is needed for the option to work, not just to be shown: ParseArguments refuses an
// option that the command's rows do not list, and "ports --help" would end as an unknown option.
// The same holds for the last block of each command that does work.
constexpr HelpRow kPortsOutputRows[] = {
    {"", "Output:"},
    {"--json", ""},
    {"--csv", "CSV, one line per port, after a header line"},
    {"--help", ""},
};

// These rows decide that set alone takes --verify and --if-needed. HelpText adds each option's
// value word, and HelpLine puts the text beside the name only if it fits: "  --port NAME" has 13
// characters and does, while "  --checksum on|off" has 19, which with two spaces passes the column
// at 19, so its text starts on the next line.
constexpr HelpRow kSetSettingRows[] = {
    {"", "Setting:"},
    {"--port", "the port to set, for instance eth0"},
    {"--mode",
     "0, 1 or 2, or the mode's name: 业务接口 (service), 数据通道接口\n"
     "(data-channel) or 视频编码器连接接口 (video-encoder)"},
    {"--checksum",
     "the hardware checksum setting: on (开启, On) or off (关闭, Off); default: keep each\n"
     "device's"},
    {"--verify", ""},
    {"--if-needed", ""},
};

// Kept apart from kPortsDeviceRows because a file line for set may carry a port, mode and checksum
// besides the device, which the --from text has to explain. The DEVICE row lets set take addresses
// as plain words.
constexpr HelpRow kSetDeviceRows[] = {
    {"", "Devices:"},
    {"DEVICE",
     "an IPv4 address (10.0.0.7) or a host name; ADDRESS%CARD for the device at\n"
     "the address that this host reaches through its card CARD (10.0.0.7%eth1)"},
    {"--from",
     "also the devices in FILE (\"-\": standard input): one a line, or CSV lines\n"
     "device,port,mode,checksum, or CSV after a header line that names these\n"
     "columns in any order (others are left alone), or JSON Lines with these\n"
     "members; an empty field takes the option's value and an empty checksum\n"
     "without --checksum keeps the device's; '#' starts a comment line; at most\n"
     "1,000,000 lines of at most 65,536 bytes. The results of ports and set\n"
     "(--csv, --json) set every port they list back as recorded. A device on\n"
     "several lines is set once for each port, one after the other; two lines\n"
     "that set one port differently are an input error"},
};

// The remark on "changed" speaks of both formats but hangs on the --csv row, so that it prints
// indented below the two. A row of its own with an empty name would print as a heading after a
// blank line. The --csv row therefore has to stay right after --json.
constexpr HelpRow kSetOutputRows[] = {
    {"", "Output:"},
    {"--json", "one JSON object per device line (JSON Lines)"},
    {"--csv",
     "CSV after a header line\n"
     "Both end in \"changed\": true where a configuration was sent and the device\n"
     "took it, false where none was, or it was refused or not answered"},
    {"--help", ""},
};

// Here --port, --mode and --checksum describe what is expected and not what is written, so each
// has its own text in place of the one set shows. --verify and --if-needed are left out, which
// makes check refuse them.
constexpr HelpRow kCheckExpectedRows[] = {
    {"", "Expected:"},
    {"--from",
     "the devices, ports and settings expected (\"-\": standard input): a record\n"
     "that ports --csv or --json wrote, or a plan as set --from takes it (CSV\n"
     "device,port,mode,checksum, by a header's column names or in that order, or\n"
     "JSON Lines); an empty checksum is not compared; '#' starts a comment line; at\n"
     "most 1,000,000 lines of at most 65,536 bytes. A device on several lines is\n"
     "asked once; two lines that expect another mode, or another checksum setting,\n"
     "of one port are an input error"},
    {"DEVICE",
     "also this device, an IPv4 address, ADDRESS%CARD or a host name, with --port\n"
     "and --mode"},
    {"--port", "the port of the lines that give none"},
    {"--mode", "the mode of the lines that give none: 0, 1 or 2, or the mode's name"},
    {"--checksum",
     "the checksum setting of the lines that give none: on (开启, On) or off (关闭, Off);\n"
     "default: not compared"},
    {"--strict", ""},
};

// As in kSetOutputRows, the closing remark covers both formats and depends on --csv following
// --json directly.
constexpr HelpRow kCheckOutputRows[] = {
    {"", "Output:"},
    {"--json", "one JSON object per difference (JSON Lines)"},
    {"--csv",
     "CSV, one line per difference, after a header line\n"
     "Both give the expected setting in the columns device, port, mode and\n"
     "checksum, which set --from reads: it puts back what differs"},
    {"--help", ""},
};

// Each command's help is an array of spans, so that blocks of rows can be shared without copying
// them. The spans point at the static arrays above and stay valid as long as the program runs.
constexpr std::span<const HelpRow> kFindHelp[] = {kFindRows};
// The blocks print in this order. kSearchForFoundRows opens with no heading of its own, so its
// rows continue the block before it, here "Devices:". Moving it behind kRequestRows would show the
// search options under "Run:".
constexpr std::span<const HelpRow> kPortsHelp[] = {kPortsDeviceRows, kSearchForFoundRows, kRequestRows, kPortsOutputRows};
// set has its settings first, and the search rows must still follow the device rows to fall under
// the "Devices:" heading.
constexpr std::span<const HelpRow> kSetHelp[] = {kSetSettingRows, kSetDeviceRows, kSearchForFoundRows, kRequestRows, kSetOutputRows};
// In check the search rows continue the "Expected:" block, whose own rows name the devices along
// with the settings expected of them.
constexpr std::span<const HelpRow> kCheckHelp[] = {kCheckExpectedRows, kSearchForFoundRows, kRequestRows, kCheckOutputRows};

// Each row holds the command, its word, its line in the overview, the usage text, the help rows,
// the closing text and the exit statuses. HelpText joins the last four in that order and puts the
// paragraph on times before the exit statuses. The order of the rows is also the order in the
// overview and in messages that list commands. The help command has no rows, which makes HelpText
// fall back to the overview for it.
constexpr CommandEntry kCommands[] = {
    {Command::kFind, "find", "list the devices that answer a search, with the card each answered on",
     R"(Usage: obrindelctl find [--to TARGET... [--rate N]] [--rounds N] [--wait TIME] [--json | --csv]
                        [--deadline TIME] [--summary FILE]
Broadcasts a search from every local IPv4 address, or with --to sends it to given addresses
beyond the local networks, and lists each device that answers, with the network card and local
address its answer came in on: a device that answers on two cards is listed once per card.
Devices are listed as they answer. An address that the networks of two or more of this host's
cards hold is listed with the card, as ADDRESS%CARD (10.70.0.2%eth1): each cell behind its own
card may have a device there, and that is how to name each.
)",
     kFindHelp,
     R"(Options may also stand before the command (obrindelctl --json find), and take a value after
'=' too (--wait=300ms); each is given once at most, but --to as often as needed.
)",
     R"(Exit status: 0 when some device answered, 1 when none did, the search could not go to some
address or from some card (a report names them), or the --deadline passed, 2 for a usage error,
130 stopped by Ctrl-C (143 by SIGTERM).
)"},
    {Command::kPorts, "ports", "show each device's ports: mode and checksum setting",
     R"(Usage: obrindelctl ports [OPTION...] DEVICE...
Asks each device for its ports and shows each port's name, mode (number and name) and hardware
checksum setting, when the device sends one.
)",
     kPortsHelp,
     R"(Options may also stand before the command (obrindelctl --json ports 10.0.0.7), and take a
value after '=' too (--timeout=250ms); each is given once at most, but --from and --to as often
as needed.
)",
     R"(Exit status: 0 when every device answered, 1 when some did not, the search of --found could
not go everywhere (a report names where) or the --deadline passed, 2 for a usage or input
error, 130 stopped by Ctrl-C (143 by SIGTERM).
)"},
    {Command::kSet, "set", "write one port's mode and checksum setting to every device listed",
     R"(Usage: obrindelctl set [OPTION...] DEVICE... --port NAME --mode MODE [--checksum on|off]
Writes one port's mode and hardware checksum setting to every device listed, one result per
device. Without --checksum each device's current checksum setting for the port is read first
(a query) and written back unchanged.
)",
     kSetHelp,
     R"(Options may also stand before the command (obrindelctl --json set --port eth0 --mode 1 ...),
and take a value after '=' too (--mode=2); each is given once at most, but --from and --to as
often as needed.
)",
     R"(Exit status: 0 when every device took the setting (and showed it, with --verify), 1 when some
did not, the search of --found could not go everywhere (a report names where) or the
--deadline passed, 2 for a usage or input error, 130 stopped by Ctrl-C (143 by SIGTERM).
)"},
    {Command::kCheck, "check", "compare each device's ports with a record or a plan, and list what differs",
     R"(Usage: obrindelctl check [OPTION...] --from FILE
Asks every device listed for its ports, once each, and compares each port listed with the
device's answer: its mode, and its hardware checksum setting where one is given. Lists each port
that differs, or whose device does not answer, lists no such port or answers what cannot be
read, one line each; lists nothing when everything is as expected. Nothing is written to a
device.
)",
     kCheckHelp,
     R"(Options may also stand before the command (obrindelctl --json check --from plant.csv), and take
a value after '=' too (--timeout=250ms); each is given once at most, but --from and --to as
often as needed.
)",
     R"(Exit status: 0 when every port is as expected, 1 when some port differs, some device does not
answer, the search of --found could not go everywhere (a report names where) or the --deadline
passed, 2 for a usage or input error, 130 stopped by Ctrl-C (143 by SIGTERM).
)"},
    // Help does no work of its own: it shows the others' texts.
    {Command::kHelp, "help", "show a command's help: obrindelctl help set", "", {}, "", ""},
};

}  // namespace

// Parser::Check walks the options in this order and stops at the first unmet need, so the order of
// the table decides which message a line with several such mistakes gets. The span views the
// static table and can be kept.
std::span<const OptionEntry> OptionTable() { return kOptions; }
std::span<const CommandEntry> CommandTable() { return kCommands; }
std::span<const PageGroupEntry> PageGroupTable() { return kPageGroups; }

// Finds an option by its exact name or alias, case included; there are no abbreviations, so
// "--time" is not "--timeout". A "=value" part has to be cut off first, which OptionName does for
// the parser. Returns null for a name not in the table, and the parser relies on that to tell a
// mistyped option from a value that merely begins with a dash.
const OptionEntry* OptionNamed(std::string_view name) {
  const auto found = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const OptionEntry& o) {
    // Most options have no alias, so an empty one must not count: without this test an empty name
    // would match the first option without an alias, --from, instead of none.
    return o.name == name || (!o.alias.empty() && o.alias == name);
  });
  // The end of the array is a valid-looking pointer past the last row, so it is turned into null
  // for callers to test. Otherwise the pointer found leads straight into the static table and is
  // never to be freed.
  return found == std::end(kOptions) ? nullptr : found;
}

// Takes the whole word, case included, so "Set" or "por" gives null, which NamedCommand turns into
// an error listing the commands. "help" is found like the others, as it has a row of its own.
const CommandEntry* CommandNamed(std::string_view word) {
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands), [&](const CommandEntry& c) { return c.word == word; });
  return found == std::end(kCommands) ? nullptr : found;
}

// Null for kOverview and kVersion, which have no row. ParseArguments and Parser::Check dereference
// the result untested: their command comes from a row found by CommandNamed, and --help, which
// changes it, ends the parsing before Check. A new store that sets Options::command to a value
// without a row would break that.
const CommandEntry* CommandOf(Command command) {
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands), [&](const CommandEntry& c) { return c.command == command; });
  return found == std::end(kCommands) ? nullptr : found;
}

namespace {

// Compares with the names as the help rows spell them, so callers pass an option's full name and
// not its alias; "-h" works because the option has been looked up by then and its name is
// "--help". Heading rows have an empty name and match no option.
bool Lists(const CommandEntry& command, std::string_view name) {
  for (const std::span<const HelpRow> rows : command.rows) {
    for (const HelpRow& row : rows) {
      if (row.name == name) return true;
    }
  }
  // Reached for the help command whatever the name, as it has no rows. Its one option, --help, is
  // handled by ReadHelp and does not depend on this answer.
  return false;
}

// "a, b and c".
std::string Listed(const std::vector<std::string_view>& words, std::string_view last) {
  // With no words the result is an empty text, and with one word that word alone, so neither case
  // needs a branch of its own.
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The separator goes in front of every word but the first, and the last word gets `last`
    // instead of a comma. For ports, set and check, i = 1 adds ", " and i = 2 meets the size of 3
    // and adds " and ", giving "ports, set and check". Two words get no comma at all.
    if (i > 0) text += i + 1 == words.size() ? " " + std::string(last) + " " : ", ";
    text += words[i];
  }
  return text;
}

}  // namespace

// The one test of whether a command accepts an option; ParseArguments refuses the option when it
// fails. Parser::Check also uses it to waive a need: when the command does not take the option
// needed, as find does not take --found, nothing is asked for.
bool Takes(const CommandEntry& command, const OptionEntry& option) { return Lists(command, option.name); }

// True for ports, set and check, through their DEVICE rows. For find it is false, so
// ParseArguments refuses any plain word after the command, and Parser::Check leaves out its demand
// for at least one device.
bool TakesDevices(const CommandEntry& command) { return Lists(command, "DEVICE"); }

// Words for the message about an option given to the wrong command: "set" for --verify, "ports,
// set and check" for --found. Empty when no command takes the option, a case FailUnknown sorts out
// by the count before it calls this.
std::string CommandsTaking(const OptionEntry& option) {
  std::vector<std::string_view> words;
  for (const CommandEntry& command : kCommands) {
    if (Takes(command, option)) words.push_back(command.word);
  }
  return Listed(words, "and");
}

// FailUnknown chooses its wording by this number: 0 for --version, which it says stands alone, 1
// for --strict ("takes it"), and 3 for --timeout ("take it"). It uses the same test as
// CommandsTaking, so number and names agree.
int CountCommandsTaking(const OptionEntry& option) {
  return static_cast<int>(std::count_if(std::begin(kCommands), std::end(kCommands), [&](const CommandEntry& c) { return Takes(c, option); }));
}

// Lists every command in table order, help included: with "or" it gives "find, ports, set, check
// or help". A command added to kCommands shows up in these messages by itself.
std::string CommandList(std::string_view last) {
  std::vector<std::string_view> words;
  for (const CommandEntry& command : kCommands) words.push_back(command.word);
  // The words are views into the static table, so the vector copies no text; only the joined
  // result is a string of its own.
  return Listed(words, last);
}

}  // namespace obrindel::ctl
