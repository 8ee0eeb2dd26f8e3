#include "BoardMetrics.h"

#include <charconv>

#include "app/TextEncoding.h"

namespace quillmar::cli {
namespace {

// A label's value as the format writes it: UTF-8, with the backslash, the double quote and the
// line break escaped.
std::string LabelValue(const std::string& text) {
    std::string escaped;
    for (const char c : TextToUtf8(text)) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '"':
                escaped += "\\\"";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string Seconds(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return std::string(text, end.ptr);
}

class Metrics {
public:
    explicit Metrics(const std::string& station) : station_(LabelValue(station)) {}

    void Family(const char* name, const char* type, const char* help) {
        name_ = name;
        text_ +=
            std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }

    void Sample(const std::string& value) {
        text_ += name_ + "{station=\"" + station_ + "\"} " + value + "\n";
    }

    void SlotSample(const std::string& slot, const char* result, int value) {
        text_ += name_ + "{station=\"" + station_ + "\",slot=\"" + LabelValue(slot) +
                 "\",result=\"" + result + "\"} " + std::to_string(value) + "\n";
    }

    std::string Text() && { return std::move(text_); }

private:
    std::string station_;
    std::string name_;
    std::string text_;
};

}  // namespace

std::string MetricsLabel(const std::string& text) {
    return LabelValue(text);
}

std::string MetricsText(const StationBoard::View& view) {
    Metrics metrics(view.station);
    metrics.Family("quillmar_units", "gauge",
                   "Units (devices) on the station by the result of their latest run; a unit "
                   "written again after a failure moves from failed to passed.");
    for (const StationBoard::Slot& slot : view.slots) {
        metrics.SlotSample(slot.name, "passed", slot.units.passed);
        metrics.SlotSample(slot.name, "failed", slot.units.failed);
        metrics.SlotSample(slot.name, "refused", slot.units.refused);
    }
    metrics.Family("quillmar_runs_total", "counter", "Runs that ended, by their result.");
    for (const StationBoard::Slot& slot : view.slots) {
        metrics.SlotSample(slot.name, "passed", slot.passedRuns);
        metrics.SlotSample(slot.name, "failed", slot.failedRuns);
        metrics.SlotSample(slot.name, "refused", slot.refusedRuns);
    }
    metrics.Family("quillmar_runs_in_progress", "gauge", "Runs under way.");
    metrics.Sample(std::to_string(view.inProgress));
    metrics.Family("quillmar_record_units_waiting", "gauge",
                   "Units in the record's spool that its database has not taken yet.");
    metrics.Sample(std::to_string(view.recordWaiting));
    metrics.Family("quillmar_uptime_seconds", "gauge", "Seconds since the station started.");
    metrics.Sample(Seconds(static_cast<double>(view.elapsedMs) / 1000));
    return std::move(metrics).Text();
}

}  // namespace quillmar::cli
