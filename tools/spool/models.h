// Printer models (models/*.model) and their installation into a machine
// root: the model files, the registry keys of their description and of the
// driver, and the creation of a printer of a model.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace spool {

struct ModelValue {
  std::string name;
  DWORD type = REG_SZ;  // REG_DWORD or REG_SZ
  DWORD dword = 0;
  std::u16string text;
};

struct Model {
  std::string id;      // file name without ".model"
  std::string name;    // model name, also the default printer name
  std::string driver;  // driver name
  bool isDefault = false;
  std::vector<ModelValue> driverSettings;  // HKLM software\Brinwell\Printer\<driver>
  std::vector<ModelValue> statusMonitor;   // HKLM software\Brinwell\Printer\<status monitor>
};

// Parses one model file; false with a message on a syntax error.
bool ParseModelFile(const std::string& path, Model* model, std::string* error);
// The folder of the model files: the option value, else $BW_MODELS, else
// the models folder found from the program's folder.
std::string ModelsDir(const std::string& option);
// Every model of a folder, sorted by id.
bool LoadModels(const std::string& dir, std::vector<Model>* models, std::string* error);
// The model with this id or name (case-insensitive), or null.
const Model* FindModel(const std::vector<Model>& models, const std::string& idOrName);
// Writes the model's description and the status monitor's settings into
// the registry of the current root, and its driver's key.
bool RegisterModel(const Model& model, std::string* error);

// Checks a port name: "FILE:path", "TCP:host:port", "USB:/dev/...",
// "SIM:name" or "NUL:". Empty when valid, else what is wrong.
std::string CheckPortName(const std::string& port);

// Creates a printer of a model on a port and lets the interface driver
// bring the model's description into its printer data. Nothing stays
// behind on failure. 0 on success, else an exit code with a message.
int AddModelPrinter(const std::string& name, const Model& model, const std::string& port, std::string* error);

// Folder of the spool program.
std::string ProgramDir();

}  // namespace spool
