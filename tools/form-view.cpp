// form-view: shows a form written in the text (or binary) component form.
//
//   form-view FILE                     shows the form until its window is closed
//   form-view FILE --png OUT.png       writes the form's picture instead
//   form-view FILE --size WxH ...      at another client size
//
// Forms of classes this program does not know are shown as plain forms; their
// event handlers are left out.
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Forms.h"
#include "ToolUsage.h"
#include "VclInit.h"

namespace {
const terrova::tool::TUsage kUsage(
    "usage: form-view FILE [--png OUT.png] [--size WIDTHxHEIGHT]\n"
    "Shows a form written in the text or binary component form until its window is closed;\n"
    "--png writes its picture instead, --size gives it another client size.\n");
}  // namespace

int main(int argc, char** argv) {
  if (terrova::tool::AskedForHelp(argc, argv)) return kUsage.Help();
  const char* file = nullptr;
  const char* png = nullptr;
  int width = -1, height = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
      png = argv[++i];
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width > 16384 ||
          height > 16384)
        return kUsage.Wrong();
    } else if (!file && argv[i][0] != '-') {
      file = argv[i];
    } else {
      return kUsage.Wrong();
    }
  }
  if (!file) return kUsage.Wrong();
  // A picture needs no screen.
  if (png && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::ifstream in(file, std::ios::binary);
  if (!in) return terrova::tool::FileErrno("form-view", file);
  std::stringstream text;
  text << in.rdbuf();
  InitVcl();
  Application->Initialize();
  TCustomForm* form = nullptr;
  try {
    TComponent* c = terrova::CreateComponentFromText(text.str(), Application, TForm::StaticClass(), true);
    form = Cast<TCustomForm>(c);
    if (!form) {
      std::fprintf(stderr, "form-view: %s holds a %s, not a form\n", file, c->ClassName().c_str());
      c->Free();
      return 1;
    }
    if (width > 0) {
      form->SetClientWidth(width);
      form->SetClientHeight(height);
    }
    if (png) {
      terrova::SaveControlPicture(form, png);
      form->Free();
      return 0;
    }
    form->Show();
    while (form->Visible() && !Application->Terminated()) Application->HandleMessage();
  } catch (const Exception& e) {
    std::fprintf(stderr, "form-view: %s: %s\n", file, e.Message.c_str());
    return 1;
  }
  return 0;
}
