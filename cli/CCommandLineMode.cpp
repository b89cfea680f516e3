#include "cli/CCommandLineMode.h"

#include "cli/CArgumentText.h"
#include "cli/CCheckCommand.h"
#include "cli/CListCommand.h"
#include "cli/CSendCommand.h"
#include "cli/CShownText.h"
#include "cli/CliExitCode.h"
#include "engine/CInterfaceKind.h"
#include "platform/CSettingsLocation.h"
#include "platform/CSystemErrorText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

constexpr const char* kProgramName = UPDATE_PROGRAM_NAME;

const QString kDescription = QStringLiteral(
    "Sends a firmware image, unchanged, to a printer on the parallel port or on USB.\n"
    "Without options the window starts.\n"
    "\n"
    "Exit codes:\n"
    "  0  the image was sent (--send), or the command did what it was asked\n"
    "  2  bad usage\n"
    "  3  the file cannot be loaded, or its S-records failed their check\n"
    "  4  no printer, several USB printers and none named with --device, or the port\n"
    "     cannot be opened (held by another program, no access)\n"
    "  5  the transfer failed\n"
    "  6  stopped (Ctrl+C twice within 3 seconds, or SIGTERM)\n"
    "  7  the output of --list, --check, --help or --version could not be written");

// The options the window's application object takes for itself, with one dash or two, as Qt
// reads them. Some also take their value after "=".
struct ToolkitOption {
    std::string_view name;
    bool takesValue;
    bool takesJoinedValue;
};

constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qmljsdebugger", true, true},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"reverse", false, false},
    {"session", true, false},
    {"testability", false, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"widgetcount", false, false},
    {"qdevel", false, false},
    {"qdebug", false, false},
    // Those of the X11 platform.
    {"display", true, false},
    {"geometry", true, false},
    {"title", true, false},
    {"icon", true, false},
    {"name", true, false},
    {"visual", true, false},
    {"nograb", false, false},
    {"dograb", false, false},
};

// How many arguments, from this one on, are a Qt option and its value; 0 when it is none.
int ToolkitArgumentCount(std::string_view argument) {
    if (!argument.starts_with('-')) {
        return 0;
    }
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    const size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    for (const ToolkitOption& option : kToolkitOptions) {
        if (option.name != name) {
            continue;
        }
        if (equals != std::string_view::npos) {
            return option.takesJoinedValue ? 1 : 0;
        }
        return option.takesValue ? 2 : 1;
    }
    return 0;
}

struct Options {
    QCommandLineOption send{QStringLiteral("send"),
                            QStringLiteral("Sends FILE to one printer; Ctrl+C asks first, "
                                           "twice within 3 seconds stops."),
                            QStringLiteral("FILE")};
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("parallel or usb; else the device's kind, else the "
                                           "Interface in the settings file. With --list: the "
                                           "port of the send it names."),
                            QStringLiteral("parallel|usb")};
    QCommandLineOption device{QStringLiteral("device"),
                              QStringLiteral("/dev/parportN or /dev/usb/lpN; else the printer "
                                             "the window would take. With --list: the device "
                                             "of the send it names."),
                              QStringLiteral("PATH")};
    QCommandLineOption list{QStringLiteral("list"),
                            QStringLiteral("Lists the parallel ports and USB printers found, and "
                                           "where a send would go.")};
    QCommandLineOption check{QStringLiteral("check"),
                             QStringLiteral("Checks FILE (size, SHA-256, S-records) and tells "
                                            "what was found."),
                             QStringLiteral("FILE")};
    QCommandLineOption sendDamaged{
        QStringLiteral("send-damaged"),
        QStringLiteral("With --send: sends S-records that fail their check all the same.")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("With --send: one JSON object per line (start, "
                                           "progress, status, warning, done or error). With "
                                           "--list: one JSON object (printers, send).")};
};

// The text's bytes as given: a name in it is shown as InQuotes showed it.
int UsageError(const QString& text) {
    std::fprintf(stderr, "%s: %s\nTry %s --help.\n", kProgramName,
                 CArgumentText::Encode(text).c_str(), kProgramName);
    return kExitUsage;
}

// An argument given, in quotes, as the usage errors show it.
QString InQuotes(const QString& argument) {
    return CArgumentText::Decode(CShownText::For(stderr).InQuotes(CArgumentText::Encode(argument)));
}

// Qt's own text names an unknown option as it was given.
QString ParseError(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    return unknown.isEmpty()
               ? parser.errorText()
               : QStringLiteral("Unknown option %1.").arg(InQuotes(unknown.constFirst()));
}

// File names and devices as the bytes given, not as text.
std::string Bytes(const QCommandLineParser& parser, const QCommandLineOption& option) {
    // The parser was fed Decode's text, so Encode restores the original bytes, including those
    // that stand as lone surrogates.
    return CArgumentText::Encode(parser.value(option));
}

// A value given twice would silently be the last one; a file name given empty would
// name no file.
std::optional<int> RefuseValueMisuse(const QCommandLineParser& parser, const Options& options) {
    // The switches are not in this list: --json given twice means the same as once.
    for (const QCommandLineOption* option :
         {&options.send, &options.check, &options.port, &options.device}) {
        const qsizetype given = parser.values(*option).size();
        if (given > 1) {
            return UsageError(QStringLiteral("--%1 is given %2 times; give it once.")
                                  .arg(option->names().constFirst())
                                  .arg(given));
        }
    }
    // An empty --port or --device needs no test here, as RunSend refuses both: an empty name
    // matches none of the accepted forms.
    for (const QCommandLineOption* option : {&options.send, &options.check}) {
        if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
            return UsageError(QStringLiteral("the file name given to --%1 is empty.")
                                  .arg(option->names().constFirst()));
        }
    }
    return std::nullopt;
}

// What a command printed must reach its reader: a full disk or a reader gone fails the run.
int AfterOutput(int exitCode) {
    int error = 0;
    // Output may wait in the stdio buffer until this flush, so a write error can first show here.
    // ferror catches a failure from an earlier write; its errno may have been replaced since, so
    // EIO stands in for it.
    if (std::fflush(stdout) != 0) {
        error = errno;
    } else if (std::ferror(stdout)) {
        error = EIO;
    }
    if (error == 0) {
        return exitCode;
    }
    std::fprintf(stderr, "%s: the output could not be written. %s\n", kProgramName,
                 CSystemErrorText::Message(error).c_str());
    // Replaces the command's own code, even kExitBadFile: a check whose findings were lost reports
    // the lost output.
    return kExitOutputFailed;
}

// As the window reads it: a missing or unusable value means the parallel port.
InterfaceKind StoredInterface() {
    return CInterfaceKind::ReadStored(CSettingsLocation::OfRunningProgram())
        .value_or(InterfaceKind::Parallel);
}

// The port: --port, else the kind of --device, else the settings file's. Nothing, with the
// usage error said, when they do not fit.
std::optional<InterfaceKind> ChosenPort(const QCommandLineParser& parser, const Options& options) {
    const QString device = parser.value(options.device);
    std::optional<InterfaceKind> port;
    if (parser.isSet(options.port)) {
        const QString name = parser.value(options.port);
        port = CInterfaceKind::FromName(name.toStdString());
        if (!port) {
            UsageError(QStringLiteral("--port takes parallel or usb, not %1.").arg(InQuotes(name)));
            return std::nullopt;
        }
    }
    if (parser.isSet(options.device)) {
        const auto kind = CInterfaceKind::OfDevice(Bytes(parser, options.device));
        if (!kind) {
            UsageError(QStringLiteral("--device takes /dev/parportN or /dev/usb/lpN, not %1.")
                           .arg(InQuotes(device)));
            return std::nullopt;
        }
        if (port && *port != *kind) {
            UsageError(QStringLiteral("%1 is not a device of the port %2.")
                           .arg(device, parser.value(options.port)));
            return std::nullopt;
        }
        port = kind;
    }
    return port.value_or(StoredInterface());
}

int RunSend(const QCommandLineParser& parser, const Options& options) {
    const auto port = ChosenPort(parser, options);
    if (!port) {
        return kExitUsage;
    }
    CSendCommand send(Bytes(parser, options.send), *port, Bytes(parser, options.device),
                      CProgressReport::StyleFor(parser.isSet(options.json), stdout),
                      parser.isSet(options.sendDamaged));
    return send.Run();
}

int RunList(const QCommandLineParser& parser, const Options& options) {
    const auto port = ChosenPort(parser, options);
    if (!port) {
        return kExitUsage;
    }
    return AfterOutput(
        CListCommand::Run(parser.isSet(options.json), *port, Bytes(parser, options.device)));
}

int Dispatch(const QCommandLineParser& parser, const Options& options) {
    const int commands = int{parser.isSet(options.send)} + int{parser.isSet(options.list)} +
                         int{parser.isSet(options.check)};
    if (commands != 1) {
        return UsageError(QStringLiteral("give one of --send, --list and --check."));
    }
    if (const auto refused = RefuseValueMisuse(parser, options)) {
        return *refused;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return UsageError(QStringLiteral("unexpected argument %1.")
                              .arg(InQuotes(parser.positionalArguments().constFirst())));
    }
    if (!parser.isSet(options.send) && parser.isSet(options.sendDamaged)) {
        return UsageError(QStringLiteral("--send-damaged goes with --send."));
    }
    const bool targetOptions =
        parser.isSet(options.port) || parser.isSet(options.device) || parser.isSet(options.json);
    if (parser.isSet(options.check) && targetOptions) {
        return UsageError(QStringLiteral("--port, --device and --json go with --send or --list."));
    }
    if (parser.isSet(options.list)) {
        return RunList(parser, options);
    }
    if (parser.isSet(options.check)) {
        return AfterOutput(CCheckCommand::Run(Bytes(parser, options.check)));
    }
    return RunSend(parser, options);
}

} // namespace

bool CCommandLineMode::IsAsked(int argc, char* argv[]) {
    for (const std::string& argument : NonToolkitArguments(argc, argv)) {
        if (argument.starts_with('-')) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> CCommandLineMode::NonToolkitArguments(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc;) {
        const int toolkit = ToolkitArgumentCount(argv[i]);
        if (toolkit == 0) {
            arguments.emplace_back(argv[i]);
        }
        i += std::max(toolkit, 1);
    }
    return arguments;
}

int CCommandLineMode::Run(int argc, char* argv[]) {
    // A reader of the output that goes away (`| head`) must not end a send half-way.
    std::signal(SIGPIPE, SIG_IGN);
    CSystemErrorText::UseLanguage(CSystemErrorText::Language::User);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QCoreApplication::setApplicationVersion(QStringLiteral(UPDATE_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const Options options;
    parser.addOptions({options.send, options.port, options.device, options.list, options.check,
                       options.json, options.sendDamaged});
    if (!parser.parse(CArgumentText::Decode(argc, argv))) {
        return UsageError(ParseError(parser));
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::printf("%s", qPrintable(parser.helpText().replace(
                              QRegularExpression(QStringLiteral("^Usage: \\S+")),
                              QStringLiteral("Usage: ") + QString::fromLatin1(kProgramName))));
        return AfterOutput(kExitSent);
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", kProgramName, qPrintable(QCoreApplication::applicationVersion()));
        return AfterOutput(kExitSent);
    }
    return Dispatch(parser, options);
}
