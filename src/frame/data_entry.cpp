/*
 * Asks the engineer for the frame and writes DATOS in the same pass, each section as soon as its
 * values are known. One FrameData record carries the answers from the questions to the section
 * writers. The counts must be entered before the arrays are created, and the arrays before the
 * lengths are asked; each load is asked just before the section that prints it.
 */
#include "frame/data_entry.hpp"

#include "frame/data_file_writer.hpp"
#include "frame/frame_data.hpp"
#include "runframe/stop.hpp"
#include "textio/console.hpp"
#include "textio/line_input.hpp"
#include "textio/numeric_template.hpp"
#include "textio/output_file.hpp"

namespace portico {

namespace {

// The prompts, in code page 437: 0xA1 is "í", 0xA2 "ó", 0xA3 "ú".
constexpr std::string_view kTitulo = "T\xA1tulo general = ";
constexpr std::string_view kNumPisos = "N\xA3m. pisos = ";
constexpr std::string_view kNumVanos = "N\xA3m. vanos = ";
constexpr std::string_view kNumHipotesis = "N\xA3m. hip\xA2t = ";
// Split in two because d is a hexadecimal digit: in one literal the escape would run on as \xA2d.
constexpr std::string_view kModElast =
    "M\xA2"
    "d. Elast = ";
constexpr std::string_view kCargaHorizPiso = "Carga horiz./piso (t) = ";
constexpr std::string_view kCargaUnifVigas = "Carga unif. en vigas (t/m) = ";
constexpr std::string_view kLengthPrompt = " = ";

constexpr std::int16_t kDataFileNumber = 1;

std::int16_t askInt16(LineInput& input, std::string_view prompt, Location store) {
  input.readAnswer(prompt);
  return toInt16(input.nextNumber(), store);
}

float askSingle(LineInput& input, std::string_view prompt, Location store) {
  input.readAnswer(prompt);
  return toSingle(input.nextNumber(), store);
}

}  // namespace

// lengths must already hold count + 1 elements, since answers are stored by index; a count of zero
// or less prints the heading and asks nothing.
void askLengths(RunServices& run, std::string_view heading, std::string_view labelTemplate,
                std::int16_t count, std::vector<float>& lengths, Location store) {
  run.console.newLine();
  run.console.printText(heading);
  run.console.newLine();
  for (int i = 1; i <= count; ++i) {
    run.numeric.setTemplate(labelTemplate);
    run.console.printText(run.numeric.formatNext(i));
    const float length = askSingle(run.input, kLengthPrompt, store);
    // Zero of either sign repeats the element before; element 0 is zero.
    const auto index = static_cast<std::size_t>(i);
    // Answers 3, 0, 4 are stored as 3, 3, 4; a first answer of 0 stays 0.
    lengths[index] = length == 0.0f ? lengths[index - 1] : length;
  }
}

void runProgram(RunServices& run) {
  FrameData frame;
  // Opened before the first question, so that a run-time error here stops the run before anything
  // is typed.
  run.files.openFile(kDataFileNumber, "DATOS", "O", 128);
  run.console.clearScreen();

  run.input.readAnswer(kTitulo);
  frame.titulo = run.input.nextText();
  frame.numPisos = askInt16(run.input, kNumPisos, Location::StoreNumPisos);
  frame.numVanos = askInt16(run.input, kNumVanos, Location::StoreNumVanos);
  frame.numHipotesis = askInt16(run.input, kNumHipotesis, Location::StoreNumHipotesis);
  frame.modElast = askSingle(run.input, kModElast, Location::StoreModElast);

  computeCounts(frame);
  createArrays(frame);
  askLengths(run, "Alturas de pisos (m)", "h(##)", frame.numPisos, frame.alturas,
             Location::StoreAltura);
  askLengths(run, "Luces de vanos (m)", "l(##)", frame.numVanos, frame.luces, Location::StoreLuz);

  // The file shares run.numeric with the prompts, so whoever formats a record sets its own
  // template first.
  DataFile file{run.files, run.numeric, kDataFileNumber};
  writeGeneralData(file, frame);
  writeAbscisas(file, frame);
  writeOrdenadas(file, frame);
  writeBarrasTipo(file);
  writeDefinicionBarras(file, frame);

  run.console.newLine();
  frame.cargaHorizPiso = askSingle(run.input, kCargaHorizPiso, Location::StoreCargaHorizPiso);
  writeCargasNudos(file, frame);

  run.console.newLine();
  frame.cargaUnifVigas = askSingle(run.input, kCargaUnifVigas, Location::StoreCargaUnifVigas);
  writeCargasBarras(file, frame);
  writeApoyos(file, frame);
  writeFin(file);

  // Control must not run off the end of a [[noreturn]] function.
  endProgram(EndReason::Finished);
}

}  // namespace portico
