#include "vezureda_dederoza/types.hpp"

#include <gtest/gtest.h>

#include <cmath>


namespace vezureda_dederoza {
namespace {

TEST(TypesTest, ToSecondsGivesTheNearestDoubleWithTiesToEven) {
  // mpq_get_d truncates: 1/10 would come out one step below the double 0.1.
  EXPECT_EQ(to_seconds(Time(1, 10)), 0.1);
  EXPECT_EQ(to_seconds(Time(-1, 10)), -0.1);
  EXPECT_EQ(to_seconds(Time(269, 200)), 1.345);
  EXPECT_EQ(to_seconds(time_from_samples(108000)), 2.25);

  const mpq_class ulp_half(mpz_class(1), mpz_class(1) << 53);  // half the spacing of doubles at 1
  // Halfway between 1 and the next double: the even one (1) wins.
  EXPECT_EQ(to_seconds(Time(1 + ulp_half)), 1.0);
  // Halfway between 1 + 2^-52 (odd) and 1 + 2^-51 (even).
  EXPECT_EQ(to_seconds(Time(1 + 3 * ulp_half)), 1.0 + std::ldexp(1.0, -51));
  // Just above the halfway point rounds up.
  EXPECT_EQ(to_seconds(Time(1 + ulp_half + mpq_class(1, mpz_class(1) << 80))),
            std::nextafter(1.0, 2.0));
}

}  // namespace
}  // namespace vezureda_dederoza
