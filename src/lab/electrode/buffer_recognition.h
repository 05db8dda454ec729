#pragma once
// Which calibration buffers an electrode check uses: named by their value at
// 25 degC and found in a buffer set, whose tables give their pH at the
// measured temperature; given as they are ("custom:"); or recognised one by
// one from the electrode's potential ("auto").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chemistry/buffer_tables.h"
#include "lab/common/reason.h"
#include "lab/electrode/electrode_check.h"

struct BufferChoice {
  std::optional<BufferSet> set;  // none: custom values, taken as given
  std::vector<double> nominal;   // as named, in the order used
  std::string problem;           // why the buffers cannot be used; empty: ok
};

// A list of buffers by their pH at 25 degC, "4.01,7.00,10.01": each a
// number with '.', on the pH scale and given once, since the slope is worked
// out between distinct buffers. `item` and `ph` name the one at fault.
struct BufferListProblem {
  enum class Kind { None, NotANumber, OffScale, Twice };
  Kind kind = Kind::None;
  std::string item;
  double ph = 0;
};
BufferListProblem ReadBufferList(std::string_view text,
                                 std::vector<double>& buffers);

// The set that holds every named buffer: the one asked for, or else the
// first set that holds all of them. A value in no set is a problem that
// names it (it may be a typo for a set's value, or want "custom:").
BufferChoice ChooseBufferSet(const std::vector<double>& nominal,
                             std::optional<BufferSet> asked);

// The pH the fit uses for the chosen buffer at the temperature: its set's
// table value, or the custom value; none outside the table's temperatures.
std::optional<double> PhAtTemperature(const BufferChoice& choice,
                                      std::size_t index, double temperatureC);

struct Recognition {
  const BufferTable* buffer = nullptr;  // none: see `problem`
  Reason problem;
  // An earlier buffer that, with this one known, fits a buffer of another
  // set better than the one it was taken for (a 6.86 bottle taken as the
  // 7.00): its index in `recognised`, and why it is to be left out.
  std::optional<std::size_t> earlierLeftOut;
  std::string earlierWhy;
};

// The buffer of the set that a stable potential at the temperature points
// to. The first is matched against an ideal electrode (Nernst slope, an
// offset of at most 30 mV, a slope of 90 to 102 %); later ones against the
// line through those recognised so far. Two buffers that both fit are
// refused, never guessed; so is one that fits none, and one that fits a
// buffer of another set clearly better once the line is known. A reading
// that fits none only because an earlier one was taken for the wrong
// buffer names that earlier one (`earlierLeftOut`).
Recognition RecognizeBuffer(BufferSet set, double mv, double temperatureC,
                            const std::vector<BufferReading>& recognised);

// What a buffer's stable reading says of it: which buffer it is and its pH
// at the temperature (from its set's table, as given for a custom one, or
// that of the buffer recognised).
struct IdentifiedBuffer {
  enum class Outcome { Found, NotRecognised, NoTableValue };
  Outcome outcome = Outcome::Found;
  std::optional<double> nominalPh;  // none when not recognised
  double ph = 0;                    // only when found
  Reason problem;                   // why it was not recognised
  // As in Recognition: an earlier buffer now seen to be another set's.
  std::optional<std::size_t> earlierLeftOut;
  std::string earlierWhy;
};

// The `index`-th buffer of `choice`, or, when `recognise`, the buffer of its
// set that the potential points to given those recognised so far.
IdentifiedBuffer IdentifyBuffer(const BufferChoice& choice, bool recognise,
                                std::size_t index, double mv,
                                double temperatureC,
                                const std::vector<BufferReading>& recognised);
