// A plugin that anyone may put in front of the program through QT_PLUGIN_PATH, as the old attack
// did: whatever code the toolkit loads runs with the program's rights. It records those rights
// and then stands aside, so that the program carries on with its own icon.
#include <QIconEngine>
#include <QIconEnginePlugin>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// At load time, before the toolkit asks anything of the plugin: the rights are those of the
// process the code got into, whatever it is asked for afterwards.
__attribute__((constructor)) void RecordRights() {
  const char* path = std::getenv("VESPERON_PLUGIN_PROBE");
  if (path == nullptr) return;
  std::FILE* out = std::fopen(path, "a");
  if (out == nullptr) return;
  char exe[4096] = {};
  // Empty when the link cannot be read.
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) < 0) exe[0] = '\0';
  std::fprintf(out, "Exe:\t%s\n", exe);
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
      if (std::strncmp(line, "CapPrm:", 7) == 0 || std::strncmp(line, "CapEff:", 7) == 0)
        std::fputs(line, out);
    std::fclose(status);
  }
  std::fclose(out);
}

}  // namespace

class ProbePlugin : public QIconEnginePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QIconEngineFactoryInterface_iid FILE "probe.json")

public:
  QIconEngine* create(const QString&) override { return nullptr; }
};

#include "ProbePlugin.moc"
