#pragma once

#include <stdexcept>

// A failed operation of the hardware database, with the fixed text the pages show
// and log ("AXmlException::loadError" and so on).
class AXmlException : public std::runtime_error {
  public:
    enum Kind { loadError, saveError, modelExists, modelNotFound };

    explicit AXmlException(Kind kind) : std::runtime_error(TextOf(kind)), kind_(kind) {}

    Kind kind() const { return kind_; }

    static const char* TextOf(Kind kind) {
        switch (kind) {
            case loadError:
                return "AXmlException::loadError";
            case saveError:
                return "AXmlException::saveError";
            case modelExists:
                return "AXmlException::modelExists";
            case modelNotFound:
                return "AXmlException::modelNotFound";
        }
        return "AXmlException";
    }

  private:
    Kind kind_;
};
