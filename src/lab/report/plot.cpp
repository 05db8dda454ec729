#include "lab/report/plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "lab/analysis/titration_evaluation.h"
#include "lab/common/exit_status.h"
#include "lab/common/live_status.h"
#include "lab/common/value_text.h"
#include "lab/session/channels.h"
#include "platform/child_process.h"

namespace {

// Whether `text` ends with `end` (lower case), in any case: FILE.PNG is a
// PNG.
bool EndsWith(const std::string& text, const std::string& end) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return text.size() >= end.size() &&
         std::equal(end.rbegin(), end.rend(), text.rbegin(),
                    [&lower](char wanted, char given) {
                      return wanted == lower(given);
                    });
}

// A gnuplot string in single quotes, where only a quote needs doubling.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text)
    quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Large enough to read on a printed page and on a screen.
std::string Preamble(PlotFormat format, const std::string& outputPath) {
  std::string terminal;
  switch (format) {
    case PlotFormat::Svg:
      terminal =
          "svg size 900,600 dynamic enhanced font 'Sans,14' "
          "background rgb 'white'";
      break;
    case PlotFormat::Png:
      terminal = "pngcairo size 1200,800 enhanced font 'Sans,16'";
      break;
    case PlotFormat::Pdf:
      terminal = "pdfcairo size 8in,5.5in enhanced font 'Sans,12'";
      break;
  }
  return "set terminal " + terminal + "\nset output " + Quoted(outputPath) +
         "\nset grid\nset key top left box opaque\nset border lw 1.5\n"
         "set datafile missing 'NaN'\n";
}

std::string Number(double value) { return ShortestText(value); }

}  // namespace

bool PlotFormatOf(const std::string& outputPath, PlotFormat& format) {
  if (EndsWith(outputPath, ".svg")) {
    format = PlotFormat::Svg;
  } else if (EndsWith(outputPath, ".png")) {
    format = PlotFormat::Png;
  } else if (EndsWith(outputPath, ".pdf")) {
    format = PlotFormat::Pdf;
  } else {
    return false;
  }
  return true;
}

PlotFormat PlotFormatFor(const std::string& outputPath) {
  PlotFormat format = PlotFormat::Svg;
  PlotFormatOf(outputPath, format);
  return format;
}

std::string TitrationScript(const std::vector<TitrationPoint>& points,
                            PlotFormat format, const std::string& outputPath) {
  const std::vector<std::optional<double>> slopes = PhSlopes(points);
  std::string data = "$curve << EOD\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    data += Number(points[i].volumeMl) + " " + Number(points[i].ph) + " " +
            (slopes[i] ? Number(*slopes[i]) : "NaN") + "\n";
  }
  data += "EOD\n";
  std::string marks;
  const TitrationEvaluation result = EvaluateTitration(points, {});
  for (const FoundEquivalence& point : result.equivalences) {
    marks += fmt::format(
        "set arrow from {0:.3f}, graph 0 to {0:.3f}, graph 1 nohead "
        "dashtype 2 lw 1.5 lc rgb '#b2182b'\n"
        "set label \"equivalence point\\n{0:.2f} mL, pH {1:.2f}\" at {0:.3f}, "
        "{1:.3f} right offset -1.2,0.8 tc rgb '#b2182b' front\n"
        "set object circle at {0:.3f}, {1:.3f} size char 0.6 fc rgb "
        "'#b2182b' fs solid front\n",
        point.volumeMl, point.ph);
  }
  if (result.halfEquivalencePh) {
    marks += fmt::format(
        "set label 'half-equivalence: pH {0:.2f}{2}' at {1:.3f}, {0:.3f} "
        "offset 0,-1.5 center front\n"
        "set object circle at {1:.3f}, {0:.3f} size char 0.45 fc rgb "
        "'#2166ac' fs empty border lc rgb '#2166ac' lw 2 front\n",
        *result.halfEquivalencePh, result.equivalences.front().volumeMl / 2,
        // Only a buffer region makes the half-equivalence pH a pKa.
        result.pKa.value ? " = pKa" : "");
  }
  // The parallel tangents and their middle line, each over the volumes it
  // stands for and a little beyond, as a student draws them.
  std::string tangents;
  if (result.tangents.value) {
    const ParallelTangents& t = *result.tangents.value;
    const double reach = std::max(0.5, (t.afterToMl - t.beforeFromMl) * 0.15);
    const auto line = [&](double from, double to, double intercept) {
      return fmt::format("(x >= {} && x <= {} ? {} + {} * x : NaN)",
                         Number(from), Number(to), Number(intercept),
                         Number(t.slopePhPerMl));
    };
    tangents = fmt::format(
        ", \\\n     {} with lines lw 1.5 lc rgb '#762a83' "
        "title 'parallel tangents', \\\n     {} with lines lw 1.5 lc rgb "
        "'#762a83' notitle, \\\n     {} with lines lw 1.5 dt 4 lc rgb "
        "'#e08214' title 'middle line: {:.2f} mL'",
        line(t.beforeFromMl, t.volumeMl + reach, t.interceptBefore),
        line(t.volumeMl - reach, t.afterToMl, t.interceptAfter),
        line(t.beforeFromMl, t.afterToMl, t.interceptMiddle), t.volumeMl);
  }
  return Preamble(format, outputPath) + data + marks +
         "set title 'Titration curve' font ',18'\n"
         "set xlabel 'Volume of titrant added (mL)'\n"
         "set ylabel 'pH'\n"
         "set y2label '|dpH/dV| (pH/mL)'\n"
         // Both ranges grow to take every point: the steepest slope, a
         // strong acid's pH below 0.
         "set ytics nomirror\nset y2tics\nset yrange [*<0:14<*]\n"
         "set autoscale y2\nset samples 1000\n"
         "plot $curve using 1:2 with linespoints lw 2 pt 7 ps 0.8 "
         "lc rgb '#2166ac' title 'pH', \\\n"
         "     $curve using 1:3 axes x1y2 with lines lw 1.5 dt 2 "
         "lc rgb '#4d9221' title '|dpH/dV|'" +
         tangents + "\n";
}

namespace {

// A title holds one line of text that gnuplot shows as it is, and not so
// long that it runs off the picture.
std::string TitleText(const std::string& text) {
  constexpr std::size_t kLongest = 70;
  std::string line;
  for (const char c : text) {
    line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  }
  if (line.size() <= kLongest) return line;
  std::size_t cut = kLongest;
  // Never within a UTF-8 character.
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) {
    --cut;
  }
  return line.substr(0, cut) + "...";
}

// "Meter log, started 2026-12-12 19:03: buffer check".
std::string LogTitle(const LogCurves& curves) {
  std::string title = "Meter log";
  if (curves.sessions > 1) {
    title += fmt::format(", {} sessions", curves.sessions);
  }
  // The date and the minute of the record's first start.
  const std::string& start = curves.firstStart;
  if (start.size() >= 16 && start[10] == 'T') {
    title += ", started " + start.substr(0, 10) + " " + start.substr(11, 5);
  }
  if (!curves.note.empty()) title += ": " + curves.note;
  return TitleText(title);
}

struct TimeUnit {
  double seconds;
  const char* name;
};

// Seconds for a short record, minutes or hours for a long one.
TimeUnit UnitFor(const std::vector<LogPoint>& points) {
  const double last = points.empty() ? 0 : points.back().seconds;
  if (last > 3 * 3600) return {3600, "h"};
  if (last > 3 * 60) return {60, "min"};
  return {1, "s"};
}

// The axis range of a channel: gnuplot's own, but around a channel that
// never changed (a temperature held at 25 °C) one that gnuplot need not
// widen with a warning.
std::string RangeOf(const std::vector<LogPoint>& points, std::size_t channel) {
  std::optional<double> low, high;
  for (const LogPoint& point : points) {
    if (const auto& value = point.values[channel]) {
      low = low ? std::min(*low, *value) : *value;
      high = high ? std::max(*high, *value) : *value;
    }
  }
  if (!low || *low != *high) return "[*:*]";
  return "[" + Number(*low - 1) + ":" + Number(*low + 1) + "]";
}

}  // namespace

std::string LogScript(const LogCurves& curves, PlotFormat format,
                      const std::string& outputPath) {
  std::vector<std::pair<std::size_t, std::string>> panels;  // channel, label
  if (curves.logged[kLabPh]) panels.emplace_back(kLabPh, "pH");
  if (curves.logged[kLabMv]) panels.emplace_back(kLabMv, "Potential (mV)");
  const bool temperature = curves.logged[kLabTemp];
  if (panels.empty() && !temperature) return "";
  if (panels.empty()) panels.emplace_back(kLabTemp, "Temperature (°C)");

  const TimeUnit unit = UnitFor(curves.points);
  // A blank line in the data ends a curve: gnuplot draws no line across it.
  std::string data = "$log << EOD\n";
  for (std::size_t i = 0; i < curves.points.size(); ++i) {
    const LogPoint& point = curves.points[i];
    if (point.breakBefore && i > 0) data += "\n";
    data += Number(point.seconds / unit.seconds);
    for (const std::size_t channel :
         {panels[0].first, panels.size() > 1 ? panels[1].first : kLabTemp,
          kLabTemp}) {
      const auto& value = point.values[channel];
      data += " " + (value ? Number(*value) : std::string("NaN"));
    }
    data += "\n";
  }
  data += "EOD\n";
  std::string script = Preamble(format, outputPath) + data;
  script +=
      fmt::format("set multiplot layout {},1 title {} font ',18' noenhanced\n",
                  panels.size(), Quoted(LogTitle(curves)));
  const std::string timeLabel =
      curves.sessions > 1
          ? fmt::format("Time since the first session's start ({})", unit.name)
          : fmt::format("Elapsed time ({})", unit.name);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const bool withTemperature = temperature && panels[i].first != kLabTemp;
    script += "set xlabel " + Quoted(timeLabel) + "\nset ylabel '" +
              panels[i].second + "'\nset ytics nomirror\n";
    script += withTemperature ? "set y2label 'Temperature (°C)'\nset y2tics\n"
                              : "unset y2label\nunset y2tics\n";
    script += "set yrange " + RangeOf(curves.points, panels[i].first) +
              "\nset y2range " + RangeOf(curves.points, kLabTemp) + "\n";
    // Points as well as lines: a reading alone between two gaps still shows.
    script += fmt::format(
        "plot $log using 1:{} with linespoints lw 2 pt 7 ps 0.4 "
        "lc rgb '#2166ac' title '{}'",
        i + 2, panels[i].second);
    if (withTemperature) {
      script +=
          ", \\\n     $log using 1:4 axes x1y2 with lines lw 1.5 dt 2 "
          "lc rgb '#d6604d' title 'Temperature (°C)'";
    }
    script += "\n";
  }
  return script + "unset multiplot\n";
}

std::string PlotOutputProblem(const std::string& outputPath) {
  std::filesystem::path folder =
      std::filesystem::path(outputPath).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  if (!std::filesystem::exists(status)) {
    return fmt::format("the folder {} does not exist", folder.string());
  }
  if (!std::filesystem::is_directory(status)) {
    return fmt::format("{} is no folder", folder.string());
  }
  return {};
}

namespace {

// Whether the picture at `outputPath` ends as its format ends. gnuplot
// reports success even when the disk filled under it, leaving the picture
// cut short: a PDF without its end of file, an SVG without its closing tag,
// a PNG without its last chunk.
bool PictureIsWhole(const std::string& outputPath) {
  PlotFormat format = PlotFormat::Svg;
  if (!PlotFormatOf(outputPath, format)) return true;
  std::ifstream picture(outputPath, std::ios::binary | std::ios::ate);
  const std::streamoff size = picture.tellg();
  constexpr std::streamoff kTail = 64;
  if (!picture || size <= 0) return false;
  picture.seekg(std::max<std::streamoff>(0, size - kTail));
  std::string tail(static_cast<std::size_t>(std::min(size, kTail)), '\0');
  picture.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  if (!picture) return false;
  switch (format) {
    case PlotFormat::Pdf:
      return tail.find("%%EOF") != std::string::npos;
    case PlotFormat::Png:
      return std::string_view(tail).ends_with("IEND\xAE\x42\x60\x82");
    case PlotFormat::Svg:
      tail.erase(tail.find_last_not_of(" \t\r\n") + 1);
      return std::string_view(tail).ends_with("</svg>");
  }
  return false;
}

}  // namespace

int DrawWithGnuplot(std::string_view command, const std::string& script,
                    const std::string& outputPath) {
  if (const std::string problem = PlotOutputProblem(outputPath);
      !problem.empty()) {
    Message(
        fmt::format("{}: cannot write {}: {}", command, outputPath, problem));
    return kExitOutputFailed;
  }
  const int status = RunWithInput("gnuplot", script);
  if (status == kChildNotFound) {
#ifdef _WIN32
    Message(fmt::format(
        "{}: gnuplot is not installed; install it from gnuplot.info and "
        "let the installer add it to PATH",
        command));
#else
    Message(
        fmt::format("{}: gnuplot is not installed; install it with "
                    "'apt-get install gnuplot-nox' (Debian, Ubuntu)",
                    command));
#endif
    return kExitUsage;
  }
  // gnuplot goes on without a picture when it cannot open its file: only a
  // picture that is there tells that it drew.
  std::error_code error;
  const auto size = std::filesystem::file_size(outputPath, error);
  if (status != 0 || error || size == 0) {
    if (!error && size == 0) std::filesystem::remove(outputPath, error);
    Message(fmt::format("{}: gnuplot could not draw {}", command, outputPath));
    return kExitOutputFailed;
  }
  // A picture cut short is no picture: not left to be handed in.
  if (!PictureIsWhole(outputPath)) {
    std::filesystem::remove(outputPath, error);
    Message(
        fmt::format("{}: gnuplot could not write {} whole (is the disk full?)",
                    command, outputPath));
    return kExitOutputFailed;
  }
  return kExitDone;
}
