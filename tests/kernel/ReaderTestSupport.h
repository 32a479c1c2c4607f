// Helpers of the reader tests: an Earth with layers that records progress
// messages, a folder of its own per test, byte builders and outside tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "DialogService.h"
#include "GIS_ClassesLayers.h"
#include "GIS_EarthObjects.h"
#include "GisTestEarth.h"
#include "KernelForTerrovaInit.h"
#include "RtlInit.h"

namespace readers_test {
namespace fs = std::filesystem;

// The run-time library and the kernel, started once for the reader tests.
struct TReadersInit {
  TReadersInit() {
    InitRtl();
    InitKernelForTerrova();
  }
};
inline const TReadersInit gReadersInit;

// The readers' questions answered through callbacks (none: as nobody is there),
// with what was asked and whether the Earth was busy at each progress message.
class TQuestionScript : public terrova::TEarthQuestions {
 public:
  std::function<bool(TEarthDBFReader*, const AnsiString&, Integer&)> titleField;
  std::function<bool(terrova::TE00ImportOptions&)> e00;
  std::vector<std::string> asked;
  Integer busy = 0;
  bool AskTitleField(TEarthDBFReader* table, const AnsiString& status, Integer& field) override {
    asked.push_back("title field: " + status);
    return titleField ? titleField(table, status, field) : TEarthQuestions::AskTitleField(table, status, field);
  }
  bool AskE00Options(terrova::TE00ImportOptions& options) override {
    asked.push_back("E00 options");
    return e00 ? e00(options) : TEarthQuestions::AskE00Options(options);
  }
  void Busy(bool b) override { busy += b ? 1 : -1; }
};

class TReaderEarth : public TTestEarth {
 public:
  std::vector<std::pair<TGISProgressMessage, std::string>> progress;
  std::vector<Integer> busyAtProgress;
  TQuestionScript questions;
  terrova::TEarthQuestions& Questions() override { return questions; }
  TReaderEarth() {
    CreateModel();
    location = smdWithDataFile;
  }
  ~TReaderEarth() override { FreeModel(); }
  bool ProgressMessage(TGISProgressMessage kind, const AnsiString& text) override {
    progress.emplace_back(kind, text);
    busyAtProgress.push_back(questions.busy);
    return false;
  }
  bool Mapped() const {
    for (auto& p : progress)
      if (p.first == pmStart && p.second == "Mapping") return true;
    return false;
  }
};

// A fresh folder under the test output, named after the running test.
inline fs::path TestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(TERROVA_TEST_OUTPUT) / "readers" / (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Little- and big-endian bytes.
struct Bytes {
  std::string b;
  template <class T> Bytes& le(T v) {
    char t[sizeof(T)];
    terrova::StoreLE(t, v);
    b.append(t, sizeof t);
    return *this;
  }
  template <class T> Bytes& be(T v) {
    char t[sizeof(T)];
    terrova::StoreBE(t, v);
    b.append(t, sizeof t);
    return *this;
  }
  Bytes& raw(const std::string& s) {
    b += s;
    return *this;
  }
};

// A dBase III table of character fields.
inline std::string DbfFile(const std::vector<std::pair<std::string, Integer>>& fields,
                           const std::vector<std::vector<std::string>>& rows) {
  Integer recLen = 1;
  for (auto& f : fields) recLen += f.second;
  Bytes h;
  h.le<Byte>(3).le<Byte>(124).le<Byte>(1).le<Byte>(1).le<Integer>(Integer(rows.size()));
  h.le<Word>(Word(32 + 32 * fields.size() + 1)).le<Word>(Word(recLen));
  h.raw(std::string(20, '\0'));
  for (auto& f : fields) {
    std::string d(32, '\0');
    d.replace(0, f.first.size(), f.first);
    d[11] = 'C';
    d[16] = char(f.second);
    h.raw(d);
  }
  h.raw("\r");
  for (auto& r : rows) {
    h.raw(" ");
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string v = i < r.size() ? r[i] : "";
      v.resize(size_t(fields[i].second), ' ');
      h.raw(v);
    }
  }
  return h.b;
}

inline bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The output of a shell command (standard error dropped).
inline std::string RunTool(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline double Deg(Integer eu) { return double(eu) / GU_DEGREE; }

// A new layer of the Earth with the store as its objects.
inline TEarthLayer* LayerWith(TReaderEarth& earth, TEarthObjectStore* store) {
  TEarthLayer* layer = earth.Layers()->AddNew();
  layer->SetObjects(store);
  return layer;
}

inline TGeoDataObject* Geo(TEarthObjectStore* s, Integer i) { return dynamic_cast<TGeoDataObject*>(s->GetObject(i)); }
}  // namespace readers_test
