/*
 * Turns stability and second-order results into text: Spanish report sections, and a JSON member
 * that has no enclosing braces of its own. The functions keep no shared state; each builds a
 * string and returns it. Report figures are rounded to four decimals, while JSON numbers go
 * through appendRoundTrip. The last function splices such member text into a JSON object that is
 * already complete.
 */
#include "calc/stability_text.hpp"

#include <cstdio>

#include "calc/results_text.hpp"

namespace portico::calc {

namespace {

// snprintf writes at most 63 characters and the terminator, so a longer text is cut instead of
// overrunning the buffer.
std::string fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

void appendNumber(std::string& out, double v) { appendRoundTrip(out, v); }

}  // namespace

std::string stabilityReport(const Stability& s) {
  std::string out;
  out.append("\nEstabilidad (pandeo elástico: (K + α·K_G)·φ = 0, con los axiles N del cálculo de primer orden;\n"
             "  α multiplica todas las cargas del fichero; " +
             (s.elementsPerBar == 1 ? std::string("cada barra, un elemento)\n")
                                    : "cada barra, en " + std::to_string(s.elementsPerBar) + " elementos)\n"));
  // An empty list has two meanings, told apart by compressed. Returning here also keeps front()
  // below from being called on an empty vector.
  if (s.modes.empty()) {
    out.append(s.compressed ? "  Ningún factor de carga crítica α > 0.\n"
                            : "  Ninguna barra está comprimida: el pórtico no tiene carga crítica.\n");
    return out;
  }
  out.append("    Modo            α\n");
  for (std::size_t k = 0; k < s.modes.size(); ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "%8zu %12.4f\n", k + 1, s.modes[k].alpha);
    out.append(line);
  }
  // The verdict reads the first mode alone, so it speaks for the frame as long as the list starts
  // with the smallest factor.
  const double a = s.modes.front().alpha;
  // The tests run downwards, so each needs just its lower bound: 10 lands here, 3 in the next
  // branch, and exactly 1 in the last, as unstable.
  if (a >= 10) {
    out.append("  α_cr ≥ 10: los efectos de segundo orden son menores que una décima parte de los de primer orden.\n");
  } else if (a >= 3) {
    // With α_cr = 5 the formula in the text gives 1/(1 − 0.2) = 1.25; the figure printed comes
    // from amplification().
    out.append("  3 ≤ α_cr < 10: los efectos de la traslación pueden amplificarse por 1/(1 − 1/α_cr) = " +
               fixed(s.amplification(), 4) + ".\n");
  } else if (a > 1) {
    out.append("  α_cr < 3: hace falta un análisis en segundo orden.\n");
  } else {
    out.append("  α_cr ≤ 1: el pórtico es inestable bajo sus cargas.\n");
  }
  return out;
}

std::string secondOrderReport(const SecondOrder& r) {
  return "\nAnálisis en segundo orden (equilibrio en la posición deformada, con la rigidez geométrica de los axiles\n"
         "  de esa misma solución; los resultados de este informe son los de segundo orden)\n"
         "  Iteraciones                      " + std::to_string(r.iterations) + "\n"
         "  Amplificación del mayor desplazamiento horizontal   " + fixed(r.swayAmplification, 4) + "\n"
         "  En la posición deformada las cargas verticales dan además el momento de P por el desplazamiento:\n"
         "  la suma de momentos de las reacciones y las cargas (sobre sus puntos sin desplazar) es ese momento.\n";
}

std::string stabilityJson(const Stability& s) {
  std::string out = "\"stability\":{\"alpha\":[";
  for (std::size_t k = 0; k < s.modes.size(); ++k) {
    if (k > 0) out.push_back(',');
    appendNumber(out, s.modes[k].alpha);
  }
  out.append("],\"modes\":[");
  for (std::size_t k = 0; k < s.modes.size(); ++k) {
    if (k > 0) out.push_back(',');
    out.append("{\"alpha\":");
    appendNumber(out, s.modes[k].alpha);
    out.append(",\"shape\":");
    appendShapeJson(out, s.modes[k].shape);
    out.push_back('}');
  }
  out.append("],\"amplification\":");
  // Zero, a negative value and NaN all fail this test and become null.
  if (s.amplification() > 0) {
    appendNumber(out, s.amplification());
  } else {
    out.append("null");
  }
  out.push_back('}');
  return out;
}

// The members go in verbatim, so they must bring their own leading comma: {"a":1} with ,"b":2
// becomes {"a":1,"b":2}.
std::string withMembers(std::string json, const std::string& members) {
  // Before the warnings, which stay the last key.
  const std::size_t warnings = json.rfind(",\n\"warnings\":[");
  // The search matches the exact comma, newline and key, so the JSON writer's layout matters here.
  // Without warnings the last closing brace is the place.
  const std::size_t end = warnings != std::string::npos ? warnings : json.rfind('}');
  if (end == std::string::npos) return json;
  json.insert(end, members);
  return json;
}

}  // namespace portico::calc
