#include "lab/serve/http_routes.h"

#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "lab/common/json_fields.h"
#include "lab/common/number_text.h"
#include "lab/serve/access_rules.h"
#include "platform/served_file.h"

namespace {

using Server = httplib::Server;
using Request = httplib::Request;
using Response = httplib::Response;

constexpr const char* kJson = "application/json";

void Answer(Response& response, const ServeAnswer& answer) {
  response.status = answer.status;
  response.set_content(answer.json, kJson);
}

bool HasToken(const Request& request, const std::string& token) {
  return SameToken(request.get_header_value("X-Access-Token"), token);
}

// A control's body as a JSON object; none, with the answer given, when it
// is not one.
std::optional<nlohmann::json> BodyObject(const Request& request,
                                         Response& response) {
  nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    Refuse(response, 400, "body-not-object", "the body is no JSON object");
    return std::nullopt;
  }
  return body;
}

// The body's field, null when it has none.
const nlohmann::json& Field(const nlohmann::json& body, const char* key) {
  static const nlohmann::json kNull;
  const auto found = body.find(key);
  return found == body.end() ? kNull : *found;
}

// A number above 0 and at most `most`, or null (none); false, with the
// answer given, for anything else.
bool OptionalAmount(const nlohmann::json& body, const char* key, double most,
                    std::optional<double>& amount, Response& response) {
  amount.reset();
  if (!body.contains(key) || body[key].is_null()) return true;
  const nlohmann::json& value = body[key];
  if (value.is_number() && value.get<double>() > 0 &&
      value.get<double>() <= most) {
    amount = value.get<double>();
    return true;
  }
  JsonFields values;
  AddText(values, "field", key);
  AddNumber(values, "most", most);
  Refuse(response, 400, "amount-out-of-range",
         std::string(key) + " is no number above 0 and at most " +
             JsonNumberText(most),
         values);
  return false;
}

void SetTitrationMode(const nlohmann::json& body, ServeState& state,
                      Response& response) {
  TitrationConditions conditions;
  if (!OptionalAmount(body, "titrant_molar", kMostMolar,
                      conditions.titrantMolar, response) ||
      !OptionalAmount(body, "sample_ml", kMostMillilitres, conditions.sampleMl,
                      response)) {
    return;
  }
  Answer(response, state.Titrate(conditions));
}

void SetElectrodeMode(const nlohmann::json& body, ServeState& state,
                      Response& response) {
  ElectrodeSetUp setUp;
  std::optional<BufferSet> asked;
  if (body.contains("buffer_set") && !body["buffer_set"].is_null()) {
    if (body["buffer_set"].is_string()) {
      asked = BufferSetNamed(body["buffer_set"].get<std::string>());
    }
    if (!asked) {
      Refuse(response, 400, "buffer-set-unknown",
             "buffer_set is none of technical and nist");
      return;
    }
  }
  if (!body.contains("buffers") || !body["buffers"].is_string()) {
    Refuse(response, 400, "buffers-missing",
           "buffers is needed: a list such as \"4.01,7.00,10.01\", or "
           "\"auto\"");
    return;
  }
  const std::string buffers = body["buffers"].get<std::string>();
  if (buffers == "auto") {
    setUp.recogniseBuffers = true;
    setUp.buffers.set = asked.value_or(BufferSet::Technical);
    Answer(response, state.CheckElectrode(setUp));
    return;
  }
  std::vector<double> nominal;
  const BufferListProblem problem = ReadBufferList(buffers, nominal);
  if (problem.kind != BufferListProblem::Kind::None) {
    Refuse(response, 400, "buffers-not-a-list",
           "buffers is no list of distinct pH values from 0 to 14, written "
           "with '.', such as \"4.01,7.00,10.01\"");
    return;
  }
  if (nominal.size() < 2) {
    Refuse(response, 400, "too-few-buffers",
           "a slope needs at least two buffers");
    return;
  }
  setUp.buffers = ChooseBufferSet(nominal, asked);
  if (!setUp.buffers.problem.empty()) {
    // The buffer set's own sentence, which the page shows as it is.
    JsonFields values;
    AddText(values, "text", setUp.buffers.problem);
    Refuse(response, 400, "buffers-problem", setUp.buffers.problem, values);
    return;
  }
  Answer(response, state.CheckElectrode(setUp));
}

void SetWatchMode(const nlohmann::json&, ServeState& state,
                  Response& response) {
  Answer(response, state.Watch());
}

struct ModeChoice {
  const char* word;
  void (*set)(const nlohmann::json& body, ServeState& state,
              Response& response);
};

const ModeChoice kModeChoices[] = {
    {"watch", SetWatchMode},
    {"titration", SetTitrationMode},
    {"electrode", SetElectrodeMode},
};

// The controls, each by its path.
struct Control {
  const char* path;
  void (*run)(const Request& request, Response& response, ServeState& state);
};

const Control kControls[] = {
    {"/api/mode",
     [](const Request& request, Response& response, ServeState& state) {
       const auto body = BodyObject(request, response);
       if (!body) return;
       const nlohmann::json& mode = Field(*body, "mode");
       for (const ModeChoice& choice : kModeChoices) {
         if (mode.is_string() && mode.get<std::string>() == choice.word) {
           choice.set(*body, state, response);
           return;
         }
       }
       Refuse(response, 400, "mode-unknown",
              "mode is none of watch, titration, electrode");
     }},
    {"/api/titration/point",
     [](const Request& request, Response& response, ServeState& state) {
       const auto body = BodyObject(request, response);
       if (!body) return;
       const nlohmann::json& volume = Field(*body, "volume_ml");
       if (!volume.is_number() || !(volume.get<double>() >= 0) ||
           volume.get<double>() > kMostMillilitres) {
         Refuse(response, 400, "volume-out-of-range",
                "volume_ml is no volume from 0 to 1000 mL");
         return;
       }
       Answer(response, state.AskPoint(volume.get<double>()));
     }},
    {"/api/titration/undo",
     [](const Request&, Response& response, ServeState& state) {
       Answer(response, state.UndoPoint());
     }},
    {"/api/electrode/next",
     [](const Request&, Response& response, ServeState& state) {
       Answer(response, state.AskNextBuffer());
     }},
    {"/api/wait/cancel",
     [](const Request&, Response& response, ServeState& state) {
       Answer(response, state.CancelWait());
     }},
    {"/api/record/start",
     [](const Request& request, Response& response, ServeState& state) {
       const auto body = BodyObject(request, response);
       if (!body) return;
       const nlohmann::json& name = Field(*body, "name");
       const std::optional<std::string> fileName =
           name.is_string() ? RecordFileName(name.get<std::string>())
                            : std::nullopt;
       if (!fileName) {
         Refuse(response, 400, "record-name-bad",
                "name is no record name: 1 to 64 letters, digits, '-', '_' "
                "and '.', not starting with '.'");
         return;
       }
       Answer(response, state.StartRecord(*fileName));
     }},
    {"/api/record/stop",
     [](const Request&, Response& response, ServeState& state) {
       Answer(response, state.StopRecord());
     }},
};

// Reads a record in pieces, so that a long one is never held whole.
void SendRecord(const std::string& path, Response& response) {
  // Opened now, so that a file put in the record's place later is not what
  // the download gives; closed with the last copy of the provider.
  const int opened = OpenServedFile(path.c_str());
  if (opened < 0) {
    Refuse(response, 404, "no-such-record", "no such record");
    return;
  }
  const std::shared_ptr<const int> file(new int(opened),
                                        [](const int* descriptor) {
                                          CloseServedFile(*descriptor);
                                          delete descriptor;
                                        });
  response.set_header("Content-Disposition", "attachment");
  response.set_chunked_content_provider(
      "text/csv; charset=utf-8", [file](std::size_t, httplib::DataSink& sink) {
        char piece[16 * 1024];
        const long got = ReadServedFile(*file, piece, sizeof piece);
        if (got < 0) return false;
        if (got == 0) {
          sink.done();
          return true;
        }
        return sink.write(piece, static_cast<std::size_t>(got));
      });
}

}  // namespace

void AddServeRoutes(ServerSetUp& site, ServeState& state,
                    const std::string& token) {
  Server& server = site.Routes();
  site.SetRequestRule(
      [&token, &state](const Request& request, Response& response) {
        if (request.method != "POST") return false;
        if (!HasToken(request, token) ||
            !OriginAllowed(request.get_header_value("Origin"),
                           request.get_header_value("Host"))) {
          Refuse(response, 403, "control-forbidden",
                 "a control needs the page's access token and its origin");
          return true;
        }
        // A POST that announces no body has none: answered here, since the
        // library would read one until the client closes the connection, and
        // the client waits for the answer meanwhile (curl -X POST, for one).
        if (!request.has_header("Content-Length") &&
            !request.has_header("Transfer-Encoding")) {
          for (const Control& control : kControls) {
            if (request.path == control.path) {
              control.run(request, response, state);
              return true;
            }
          }
          Refuse(response, 404, "no-such-path", "no such path");
          return true;
        }
        return false;
      });
  server.Get("/api/state", [&state, &token](const Request& request,
                                            Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(state.StateJson(HasToken(request, token)), kJson);
  });
  server.Get("/api/history", [&state](const Request&, Response& response) {
    response.set_header("Cache-Control", "no-store");
    // Sent from the shared text itself: no request copies megabytes.
    std::shared_ptr<const std::string> json = state.HistoryJson();
    const std::size_t size = json->size();
    response.set_content_provider(
        size, kJson,
        [json = std::move(json)](std::size_t offset, std::size_t length,
                                 httplib::DataSink& sink) {
          return sink.write(json->data() + offset, length);
        });
  });
  site.AddEventStream([&state] { return state.OpeningEvents(); });
  server.Get("/records/([^/]+)", [&state](const Request& request,
                                          Response& response) {
    const std::string name = request.matches[1];
    const std::optional<std::string> path =
        RecordFileName(name) == name ? state.RecordPath(name) : std::nullopt;
    if (!path) {
      Refuse(response, 404, "no-such-record", "no such record");
      return;
    }
    SendRecord(*path, response);
  });
  site.AddPageFiles("/index.html");
  for (const Control& control : kControls) {
    server.Post(control.path, [&state, run = control.run](
                                  const Request& request, Response& response) {
      run(request, response, state);
    });
  }
}
