#include "numbers/scale.h"

#include "numbers/exact_scale.h"
#include "numbers/powers_of_ten.h"

namespace {

// A magnitude below kTableLimit is 512 l + 32 m + s, each digit an index in
// its own table: s among the small powers, m among the medium ones (0: none),
// l among the large ones (0: none).
constexpr std::uint32_t kMediumStep = kSmallPowerCount;  // 32
constexpr std::uint32_t kMediumDigits = kMediumPowerCount + 1;
constexpr std::uint32_t kLargeStep = kMediumStep * kMediumDigits;  // 512
constexpr std::uint32_t kTableLimit = kLargeStep * (kLargePowerCount + 1);

}  // namespace

Extended ScaleByPowerOfTen(Extended x, std::int32_t n) {
  if (n == 0) return x;
  // The widest power in unsigned arithmetic: -n does not exist for INT32_MIN.
  const std::uint32_t magnitude = n < 0 ? 0u - static_cast<std::uint32_t>(n)
                                        : static_cast<std::uint32_t>(n);
  if (magnitude >= kTableLimit) return ScaleExactlyByPowerOfTen(x, n);

  const Extended small =
      SmallPowerOfTen(static_cast<std::int32_t>(magnitude % kMediumStep));
  const auto mediumIndex =
      static_cast<std::int32_t>((magnitude / kMediumStep) % kMediumDigits);
  const auto largeIndex = static_cast<std::int32_t>(magnitude / kLargeStep);
  const auto step = n > 0 ? MultiplyExtended : DivideExtended;
  x = step(x, small);
  if (mediumIndex != 0) x = step(x, MediumPowerOfTen(mediumIndex));
  if (largeIndex != 0) x = step(x, LargePowerOfTen(largeIndex));
  return x;
}
