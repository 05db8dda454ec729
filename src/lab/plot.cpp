#include "lab/plot.h"

#include <fmt/format.h>

#include <algorithm>

#include "lab/lab_commands.h"
#include "lab/live_status.h"
#include "lab/value_text.h"
#include "platform/child_process.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         std::equal(end.rbegin(), end.rend(), text.rbegin(),
                    [](char a, char b) { return std::tolower(a) == b; });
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
  const TitrationResult result = AnalyseTitration(points);
  for (const EquivalencePoint& point : result.equivalences) {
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
        "set label 'half-equivalence: pH {0:.2f}' at {1:.3f}, {0:.3f} "
        "offset 0,-1.5 center front\n"
        "set object circle at {1:.3f}, {0:.3f} size char 0.45 fc rgb "
        "'#2166ac' fs empty border lc rgb '#2166ac' lw 2 front\n",
        *result.halfEquivalencePh, result.equivalences.front().volumeMl / 2);
  }
  return Preamble(format, outputPath) + data + marks +
         "set title 'Titration curve' font ',18'\n"
         "set xlabel 'Volume of titrant added (mL)'\n"
         "set ylabel 'pH'\n"
         "set y2label 'dpH/dV (pH/mL)'\n"
         "set ytics nomirror\nset y2tics\nset yrange [0:14]\n"
         "set y2range [0:*]\n"
         "plot $curve using 1:2 with linespoints lw 2 pt 7 ps 0.8 "
         "lc rgb '#2166ac' title 'pH', \\\n"
         "     $curve using 1:3 axes x1y2 with lines lw 1.5 dt 2 "
         "lc rgb '#4d9221' title 'dpH/dV'\n";
}

std::string LogScript(const CsvTable& table, PlotFormat format,
                      const std::string& outputPath) {
  const auto columnOf = [&](const std::string& name) {
    const auto at = std::find(table.columns.begin(), table.columns.end(), name);
    return at == table.columns.end()
               ? -1
               : static_cast<int>(at - table.columns.begin());
  };
  const int elapsed = columnOf("elapsed_s");
  const int temperature = columnOf("temp_c");
  std::vector<std::pair<int, std::string>> panels;  // column, axis label
  if (columnOf("ph") >= 0) panels.emplace_back(columnOf("ph"), "pH");
  if (columnOf("mv") >= 0)
    panels.emplace_back(columnOf("mv"), "Potential (mV)");
  if (elapsed < 0 || (panels.empty() && temperature < 0)) return "";
  if (panels.empty()) panels.emplace_back(temperature, "Temperature (°C)");

  std::string data = "$log << EOD\n";
  for (const std::vector<std::string>& row : table.rows) {
    for (const int column :
         {elapsed, panels[0].first, panels.size() > 1 ? panels[1].first : -1,
          temperature}) {
      const bool present = column >= 0 &&
                           static_cast<std::size_t>(column) < row.size() &&
                           !row[static_cast<std::size_t>(column)].empty();
      data += (present ? row[static_cast<std::size_t>(column)] : "NaN") + " ";
    }
    data += "\n";
  }
  data += "EOD\n";
  std::string script = Preamble(format, outputPath) + data;
  script +=
      fmt::format("set multiplot layout {},1 title 'Meter log' font ',18'\n",
                  panels.size());
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const bool withTemperature =
        temperature >= 0 && panels[i].first != temperature;
    script += "set xlabel 'Elapsed time (s)'\nset ylabel '" + panels[i].second +
              "'\nset ytics nomirror\n";
    script += withTemperature ? "set y2label 'Temperature (°C)'\nset y2tics\n"
                              : "unset y2label\nunset y2tics\n";
    script += fmt::format(
        "plot $log using 1:{} with lines lw 2 lc rgb '#2166ac' title '{}'",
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

int DrawWithGnuplot(const std::string& script, const std::string& outputPath) {
  const int status = RunWithInput("gnuplot", script);
  if (status == kChildNotFound) {
#ifdef _WIN32
    Message(
        "plot: gnuplot is not installed; install it from gnuplot.info and "
        "let the installer add it to PATH");
#else
    Message(
        "plot: gnuplot is not installed; install it with "
        "'apt-get install gnuplot-nox' (Debian, Ubuntu)");
#endif
    return kExitUsage;
  }
  if (status != 0) {
    Message(fmt::format("plot: gnuplot could not draw {}", outputPath));
    return kExitOutputFailed;
  }
  return kExitDone;
}
