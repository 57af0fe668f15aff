// lumenfleet: runs lumenctl's commands on many panels at once, from one process and one event
// loop, each panel getting exactly what lumenctl would send it and judged as lumenctl judges it.
#include "lumenfleet/grammar.h"

#include "text/format.h"

#include <chrono>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/args.h"
#include "cli/command_line.h"
#include "cli/help.h"
#include "diagnostics/log.h"
#include "diagnostics/panic.h"
#include "diagnostics/styling.h"
#include "lumenfleet/fleet_command.h"
#include "lumenfleet/metrics.h"
#include "lumenfleet/output.h"
#include "lumenfleet/panel_list.h"
#include "lumenfleet/run.h"
#include "platform/process.h"
#include "platform/read_input.h"
#include "platform/replace_file.h"

namespace lumenfleet {

namespace {

struct Options {
  /// The plan's path, or nothing for a list of panels.
  std::optional<std::string> plan;
  /// The list's path, and the command each panel on it is given.
  std::string panels;
  std::vector<std::string> command;
  std::size_t jobs = 0;
  bool json = false;
  /// The file that the run's metrics replace, if any.
  std::optional<std::string> metrics;
};

// The parse's facts: the grammar that was read, and the name the program was invoked under.
struct Invocation {
  cli::CommandDef grammar = lumenfleet_grammar();
  cli::ProcessArguments arguments;
};

[[noreturn]] void usage_error(const Invocation& invocation, std::string_view message) {
  platform::write_stderr(
      cli::usage_error_text(invocation.grammar, invocation.arguments.program, message));
  platform::end_process(platform::kExitUsage);
}

Options parse_options(const Invocation& invocation) {
  const cli::Matches matches = cli::parse_or_exit(invocation.grammar, invocation.arguments.program,
                                                  invocation.arguments.args);
  Options options;
  if (const std::string* plan = matches.value_of(kPlanId)) {
    options.plan = *plan;
  } else {
    // The parser requires both where no plan stands in their place.
    options.panels = *matches.value_of(kPanelListId);
    options.command.push_back(*matches.value_of(kCommandId));
    for (std::string& argument : matches.values_of(kArgumentsId)) {
      options.command.push_back(std::move(argument));
    }
  }
  const std::optional<std::size_t> jobs = matches.integer_of<std::size_t>(kJobsId);
  if (!jobs) {
    diagnostics::panic("--jobs has a default, yet the parse gave it no value");
  }
  options.jobs = *jobs;
  options.json = matches.value_of(kJsonId) != nullptr;
  if (const std::string* metrics = matches.value_of(kMetricsId)) {
    options.metrics = *metrics;
  }
  return options;
}

// How messages name an input: its path, or standard input.
std::string input_name(const std::string& path) {
  return path == platform::kStandardInputName ? "standard input" : path;
}

// The text of the list or plan at `path`; one that cannot be read ends the run as a usage error.
std::string read_text(const Invocation& invocation, const std::string& path) {
  platform::InputBytes input = platform::read_input(path, kMaxInputBytes);
  if (!input.bytes) {
    usage_error(invocation, fmt::format("cannot read {}: {}", input_name(path), input.error));
  }
  auto text = input_text(std::move(*input.bytes));
  if (const auto* error = std::get_if<InputError>(&text)) {
    if (error->line == 0) {
      usage_error(invocation, fmt::format("{}: {}", input_name(path), error->message));
    }
    usage_error(invocation,
                fmt::format("{} line {}: {}", input_name(path), error->line, error->message));
  }
  return std::get<std::string>(std::move(text));
}

// The lines of a list or plan, or the end of the run at the line that cannot be read.
InputLines read_lines(const Invocation& invocation, const std::string& path,
                      std::variant<InputLines, InputError> read) {
  if (const auto* error = std::get_if<InputError>(&read)) {
    usage_error(invocation,
                fmt::format("{} line {}: {}", input_name(path), error->line, error->message));
  }
  return std::get<InputLines>(std::move(read));
}

// The command of `arguments`, checked as lumenctl checks it before it connects, its warnings
// logged as lumenctl logs them; `where` names its place in a plan. A command that runs on no
// panel ends the run as lumenctl would end it, having contacted none: a usage error with the
// usage lines of lumenctl's command concerned, as lumenfleet's own usage errors have its own.
FleetCommand checked_command(const std::vector<std::string>& arguments, std::string_view where) {
  auto checked = fleet_command(arguments);
  const std::vector<lumenctl::TextWarning>& warnings =
      std::holds_alternative<FleetCommand>(checked) ? std::get<FleetCommand>(checked).warnings
                                                    : std::get<CommandRefusal>(checked).warnings;
  if (diagnostics::log_enabled(diagnostics::Level::kWarn)) {
    for (const lumenctl::TextWarning& warning : warnings) {
      diagnostics::log_warn("{}{}", where, lumenctl::warning_message(warning));
    }
  }
  if (const auto* refusal = std::get_if<CommandRefusal>(&checked)) {
    if (refusal->status == platform::kExitUsage) {
      platform::write_stderr(cli::render_usage_error({fmt::format("{}{}", where, refusal->message),
                                                      refusal->usage, true, cli::kUsageErrorHint}));
    } else {
      diagnostics::log_error("{}{}", where, refusal->message);
    }
    platform::end_process(refusal->status);
  }
  return std::get<FleetCommand>(std::move(checked));
}

// A list, and the one command that every panel on it is given.
CheckedInput checked_list(const Invocation& invocation, const Options& options) {
  CheckedInput checked{
      read_lines(invocation, options.panels, list_panels(read_text(invocation, options.panels))),
      {}};
  checked.list_command = std::make_shared<const FleetCommand>(checked_command(options.command, ""));
  return checked;
}

// A plan, each line's command checked; their frames are built again when they are run.
CheckedInput checked_plan(const Invocation& invocation, const std::string& path) {
  CheckedInput checked{read_lines(invocation, path, plan_lines(read_text(invocation, path))), {}};
  for (const InputLine& line : checked.input.lines) {
    checked_command(arguments_of(checked.input, line),
                    fmt::format("{} line {}: ", input_name(path), line.number));
  }
  return checked;
}

// The list or plan, read and checked. Memory that runs out meanwhile ends the run with an
// error that names the input, before any panel is contacted.
CheckedInput checked_input(const Invocation& invocation, const Options& options) {
  const std::string& path = options.plan ? *options.plan : options.panels;
  try {
    return options.plan ? checked_plan(invocation, path) : checked_list(invocation, options);
  } catch (const std::bad_alloc&) {
    diagnostics::log_error("cannot read {}: out of memory", input_name(path));
    platform::end_process(platform::kExitFailure);
  }
}

// The runs of a checked input, one a line, and their host texts, each once in the order they
// first appear. A run's frames are built when it starts.
FleetPlan fleet_plan(CheckedInput checked) {
  FleetPlan plan{std::move(checked), {}, {}};
  const InputLines& input = plan.checked.input;
  std::map<std::string_view, std::size_t> index_of;
  plan.runs.reserve(input.lines.size());
  for (const InputLine& line : input.lines) {
    const std::string_view host = host_of(input, line);
    const auto [found, added] = index_of.try_emplace(host, plan.hosts.size());
    if (added) {
      plan.hosts.emplace_back(host);
    }
    plan.runs.push_back({found->second, line.number});
  }
  return plan;
}

// Replaces the file at `path` with the run's metrics; one that cannot be written is an error
// event that names it. True when it was written.
bool write_metrics(Output& output, const std::string& path, const std::vector<PanelResult>& results,
                   const RunTiming& timing) {
  const std::optional<std::string> error =
      platform::replace_file(path, metrics_text(results, timing));
  if (error) {
    emit_event(output, diagnostics::Level::kError,
               fmt::format("cannot write {}: {}", path, *error));
  }
  return !error;
}

int run(int argc, char** argv) {
  platform::secure_standard_streams();
  // Styled only where a person reads it: a mail from cron or a log file gets plain lines.
  diagnostics::set_up_logging(
      std::string(build::kLogFile),
      {kLumenfleetName, diagnostics::styled(diagnostics::styling_surroundings())});
  diagnostics::install_panic_hook();
  Invocation invocation;
  invocation.arguments = cli::process_arguments(argc, argv);
  const Options options = parse_options(invocation);
  const FleetPlan plan = fleet_plan(checked_input(invocation, options));
  const FleetLimits limits = fit_to_open_files(plan, options.jobs);
  // Watched from here until the last byte of output: a signal once the runs are done changes
  // nothing, and loses nothing.
  const std::shared_ptr<FleetLoop> loop = watch_interrupts();
  Output output;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<PanelResult> results =
      run_fleet(*loop, plan, limits, output,
                {options.json, options.plan.has_value(), platform::stderr_is_terminal()});
  // Once every panel was written and reported; an interrupt meanwhile changes nothing.
  const bool metrics_written =
      !options.metrics ||
      write_metrics(output, *options.metrics, results,
                    {std::chrono::system_clock::now(), std::chrono::steady_clock::now() - started});
  RunCounts counts{.panels = results.size()};
  for (const PanelResult& result : results) {
    add_panel(counts, result);
  }
  emit_event(output, diagnostics::Level::kInfo, summary_text(counts));
  finish_output(output);
  return counts.failed == 0 && metrics_written ? platform::kExitSuccess : platform::kExitFailure;
}

}  // namespace

}  // namespace lumenfleet

// Any exception but a panic's unwinding goes on to std::terminate, which reports it.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  return diagnostics::run_main(argc, argv, lumenfleet::run);
}
