#pragma once
// A file that the reader refuses: the line it names and a part of what it
// says there.

#include <gtest/gtest.h>

#include <string>

#include "datos/datos_reader.hpp"

namespace portico::testing {

struct RefusedDatos {
  std::string bytes;
  int line;
  const char* message;  // a part of the message
};

inline void expectRefused(const RefusedDatos& c) {
  SCOPED_TRACE(c.message);
  try {
    const datos::Datos d = datos::readDatos(c.bytes);
    ADD_FAILURE() << "read, with " << d.notes.size() << " notes";
  } catch (const datos::DatosError& e) {
    EXPECT_EQ(e.line(), c.line);
    EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
  }
}

}  // namespace portico::testing
