#include "numeric/portable_math.h"

#include <cstring>
#include <limits>

#include "numeric/simd.h"

namespace pelzo {

namespace numeric_detail {

const SExpStep kExpSteps[64] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
};

}  // namespace numeric_detail

namespace {

using namespace numeric_detail;

constexpr double kInf = std::numeric_limits<double>::infinity();

inline std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double fromBits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// 2^k for a normal k.
inline double power2(int k) {
    return fromBits(std::uint64_t(k + 1023) << 52);
}

// y 2^k for y near 1: the scale in two steps where 2^k is not normal, the
// first exact, so that only the last product rounds.
inline double scaled(double y, int k) {
    if (k > 1023)
        return y * power2(1023) * power2(k - 1023);
    if (k < -1022)
        return y * power2(k + 1000) * power2(-1000);
    return y * power2(k);
}

// 1 / (1 + j/128) rounded, and ln(1 / that double) in two parts, j = -37 .. 53.
struct SLogStep {
    double inverse, hi, lo;
};
constexpr int kLogFirst = -37;  // the table's first j: (sqrt(1/2) - 1) 128 rounded
const SLogStep kLogSteps[] = {
    {0x1.6816816816817p+0, -0x1.5d5bddf595f31p-2, -0x1.d5f75b9a23ae4p-59},
    {0x1.642c8590b2164p+0, -0x1.522ae0738a3d7p-2, -0x1.3840b263acb43p-56},
    {0x1.6058160581606p+0, -0x1.4718dc271c41cp-2, -0x1.d8fb4c14c56eep-56},
    {0x1.5c9882b931057p+0, -0x1.3c25277333183p-2, -0x1.152d81af5713ap-56},
    {0x1.58ed2308158edp+0, -0x1.314f1e1d35ce3p-2, -0x1.22966f61a3c23p-56},
    {0x1.5555555555555p+0, -0x1.269621134db91p-2, -0x1.e0efadd9db02ap-56},
    {0x1.51d07eae2f815p+0, -0x1.1bf99635a6b95p-2, 0x1.e9575c2124912p-56},
    {0x1.4e5e0a72f0539p+0, -0x1.1178e8227e47ap-2, -0x1.b8ce2d07f1cb7p-56},
    {0x1.4afd6a052bf5bp+0, -0x1.07138604d5864p-2, 0x1.24e912b16ec8bp-60},
    {0x1.47ae147ae147bp+0, -0x1.f991c6cb3b37ap-3, -0x1.ecca0cdf30143p-58},
    {0x1.446f86562d9fbp+0, -0x1.e530effe71013p-3, 0x1.f7627ef82f3f0p-57},
    {0x1.4141414141414p+0, -0x1.d1037f2655e7bp-3, 0x1.3f3adb7b71cbcp-58},
    {0x1.3e22cbce4a902p+0, -0x1.bd087383bd8aap-3, 0x1.1165504ad749ep-59},
    {0x1.3b13b13b13b14p+0, -0x1.a93ed3c8ad9e5p-3, -0x1.bcafa9de97202p-57},
    {0x1.3813813813814p+0, -0x1.95a5adcf70182p-3, -0x1.8a16283fdbd1cp-57},
    {0x1.3521cfb2b78c1p+0, -0x1.823c16551a3c0p-3, -0x1.6dcd318f4187ep-57},
    {0x1.323e34a2b10bfp+0, -0x1.6f0128b756ab9p-3, 0x1.37967087859b9p-59},
    {0x1.2f684bda12f68p+0, -0x1.5bf406b543db0p-3, 0x1.1f5b44c0df7f7p-61},
    {0x1.2c9fb4d812ca0p+0, -0x1.4913d8333b563p-3, 0x1.0d5604930f137p-58},
    {0x1.29e4129e4129ep+0, -0x1.365fcb0159014p-3, -0x1.bea08d2dca256p-57},
    {0x1.27350b8812735p+0, -0x1.23d712a49c201p-3, -0x1.51c7e9efae297p-57},
    {0x1.2492492492492p+0, -0x1.1178e8227e47ap-3, 0x1.0e63a5f01c693p-58},
    {0x1.21fb78121fb78p+0, -0x1.fe89139dbd565p-4, 0x1.ac9f4215f9394p-58},
    {0x1.1f7047dc11f70p+0, -0x1.da7276384469ep-4, -0x1.401fa71733017p-58},
    {0x1.1cf06ada2811dp+0, -0x1.b6ac88dad5b1dp-4, 0x1.002bf768e52d0p-58},
    {0x1.1a7b9611a7b96p+0, -0x1.9335e5d594988p-4, 0x1.478a85704ccb7p-58},
    {0x1.1811811811812p+0, -0x1.700d30aeac0e8p-4, -0x1.a36a677b4c8b2p-59},
    {0x1.15b1e5f75270dp+0, -0x1.4d3115d207eacp-4, -0x1.da7d0b1e10b2fp-60},
    {0x1.135c81135c811p+0, -0x1.2aa04a44717a1p-4, -0x1.aea2c72d05c08p-58},
    {0x1.1111111111111p+0, -0x1.08598b59e3a06p-4, 0x1.dd7009902bf32p-58},
    {0x1.0ecf56be69c90p+0, -0x1.ccb73cdddb2d0p-5, 0x1.e48fb0500efd5p-59},
    {0x1.0c9714fbcda3bp+0, -0x1.894aa149fb34bp-5, 0x1.2ba0b44cfaee5p-59},
    {0x1.0a6810a6810a7p+0, -0x1.466aed42de3f9p-5, 0x1.9badefe942718p-60},
    {0x1.0842108421084p+0, -0x1.0415d89e74440p-5, -0x1.c05cf1d753621p-59},
    {0x1.0624dd2f1a9fcp+0, -0x1.8492528c8cac5p-6, 0x1.d192d0619fa68p-60},
    {0x1.0410410410410p+0, -0x1.0205658935837p-6, -0x1.27c8e8416e717p-60},
    {0x1.0204081020408p+0, -0x1.010157588de69p-7, -0x1.46662d417cecep-62},
    {0x1.0000000000000p+0, 0x0.0p+0, 0x0.0p+0},
    {0x1.fc07f01fc07f0p-1, 0x1.fe02a6b106799p-8, -0x1.e44b7e3711e7fp-67},
    {0x1.f81f81f81f820p-1, 0x1.fc0a8b0fc03c4p-7, -0x1.83092c5964281p-62},
    {0x1.f44659e4a4271p-1, 0x1.7b91b07d5b126p-6, -0x1.6d80ab38e9430p-62},
    {0x1.f07c1f07c1f08p-1, 0x1.f829b0e7832f8p-6, 0x1.33e3f04f1ef25p-60},
    {0x1.ecc07b301ecc0p-1, 0x1.39e87b9febd68p-5, -0x1.5bfa937f551b7p-59},
    {0x1.e9131abf0b767p-1, 0x1.77458f632dcffp-5, 0x1.8d3ca87b92968p-63},
    {0x1.e573ac901e574p-1, 0x1.b42dd711971b9p-5, 0x1.0a34531f67db5p-59},
    {0x1.e1e1e1e1e1e1ep-1, 0x1.f0a30c01162a8p-5, 0x1.85f325c5bbacdp-59},
    {0x1.de5d6e3f8868ap-1, 0x1.16536eea37ae3p-4, 0x1.2189705cf74cap-58},
    {0x1.dae6076b981dbp-1, 0x1.341d7961bd1d0p-4, -0x1.3599f227becbbp-58},
    {0x1.d77b654b82c34p-1, 0x1.51b073f06183cp-4, -0x1.5b61c65e5741ap-58},
    {0x1.d41d41d41d41dp-1, 0x1.6f0d28ae56b4ep-4, -0x1.20db323097324p-59},
    {0x1.d0cb58f6ec074p-1, 0x1.8c345d6319b23p-4, -0x1.294d2f5668495p-58},
    {0x1.cd85689039b0bp-1, 0x1.a926d3a4ad562p-4, -0x1.d7a16eab1e2adp-59},
    {0x1.ca4b3055ee191p-1, 0x1.c5e548f5bc743p-4, 0x1.2eb0bf7c0b0d9p-59},
    {0x1.c71c71c71c71cp-1, 0x1.e27076e2af2eap-4, -0x1.61578001e015ap-60},
    {0x1.c3f8f01c3f8f0p-1, 0x1.fec9131dbeabcp-4, -0x1.5746b9981b36cp-58},
    {0x1.c0e070381c0e0p-1, 0x1.0d77e7cd08e5bp-3, 0x1.9a5dc5e9030adp-57},
    {0x1.bdd2b899406f7p-1, 0x1.1b72ad52f67a2p-3, -0x1.fbe7ee5c69946p-57},
    {0x1.bacf914c1bad0p-1, 0x1.29552f81ff521p-3, 0x1.301771c407dc0p-57},
    {0x1.b7d6c3dda338bp-1, 0x1.371fc201e8f75p-3, 0x1.e6cb62af18a02p-62},
    {0x1.b4e81b4e81b4fp-1, 0x1.44d2b6ccb7d1cp-3, 0x1.7d3d950f87e23p-59},
    {0x1.b2036406c80d9p-1, 0x1.526e5e3a1b438p-3, -0x1.546ff8a470d3ap-57},
    {0x1.af286bca1af28p-1, 0x1.5ff3070a793d6p-3, -0x1.bc60efafc6f6cp-58},
    {0x1.ac5701ac5701bp-1, 0x1.6d60fe719d21bp-3, 0x1.d551d97132e87p-57},
    {0x1.a98ef606a63bep-1, 0x1.7ab890210d907p-3, -0x1.1072534a57e7dp-57},
    {0x1.a6d01a6d01a6dp-1, 0x1.87fa06520c911p-3, -0x1.9f7fdbfa08d9ap-57},
    {0x1.a41a41a41a41ap-1, 0x1.9525a9cf456b6p-3, -0x1.26fb3e2b1d1dap-57},
    {0x1.a16d3f97a4b02p-1, 0x1.a23bc1fe2b561p-3, 0x1.24dc46c1ea664p-57},
    {0x1.9ec8e951033d9p-1, 0x1.af3c94e80bff3p-3, 0x1.a3398064df33ep-57},
    {0x1.9c2d14ee4a102p-1, 0x1.bc286742d8cd4p-3, 0x1.cfce744870f57p-58},
    {0x1.999999999999ap-1, 0x1.c8ff7c79a9a20p-3, -0x1.4f689f8434011p-57},
    {0x1.970e4f80cb872p-1, 0x1.d5c216b4fbb94p-3, -0x1.a37794d03657dp-58},
    {0x1.948b0fcd6e9e0p-1, 0x1.e27076e2af2e8p-3, -0x1.61578001e015ep-59},
    {0x1.920fb49d0e229p-1, 0x1.ef0adcbdc5935p-3, 0x1.e8637950dc20dp-57},
    {0x1.8f9c18f9c18fap-1, 0x1.fb9186d5e3e29p-3, 0x1.355519b0de535p-57},
    {0x1.8d3018d3018d3p-1, 0x1.0402594b4d041p-2, -0x1.08ec217a5022dp-57},
    {0x1.8acb90f6bf3aap-1, 0x1.0a324e27390e2p-2, 0x1.bdcfde8061c03p-56},
    {0x1.886e5f0abb04ap-1, 0x1.1058bf9ae4ad4p-2, 0x1.3f415699663ecp-63},
    {0x1.8618618618618p-1, 0x1.1675cababa60fp-2, 0x1.ce63eab883727p-61},
    {0x1.83c977ab2beddp-1, 0x1.1c898c16999fbp-2, 0x1.9f1a39d500e3cp-56},
    {0x1.8181818181818p-1, 0x1.22941fbcf7966p-2, -0x1.dbd7ac258a2bdp-58},
    {0x1.7f405fd017f40p-1, 0x1.2895a13de86a4p-2, 0x1.7ad24c13f040fp-56},
    {0x1.7d05f417d05f4p-1, 0x1.2e8e2bae11d31p-2, -0x1.1e99b72bd7bf2p-57},
    {0x1.7ad2208e0ecc3p-1, 0x1.347dd9a987d56p-2, -0x1.16ea62c048cfbp-56},
    {0x1.78a4c8178a4c8p-1, 0x1.3a64c556945eap-2, 0x1.cbcd735d03424p-60},
    {0x1.767dce434a9b1p-1, 0x1.404308686a7e4p-2, -0x1.f79f6c1059cdbp-57},
    {0x1.745d1745d1746p-1, 0x1.4618bc21c5ec2p-2, -0x1.7a42642661c62p-61},
    {0x1.724287f46debcp-1, 0x1.4be5f957778a1p-2, -0x1.4b366b609027ap-58},
    {0x1.702e05c0b8170p-1, 0x1.51aad872df82ep-2, -0x1.d8db0a7cc1543p-56},
    {0x1.6e1f76b4337c7p-1, 0x1.5767717455a6cp-2, -0x1.fb2a49af933e8p-57},
    {0x1.6c16c16c16c17p-1, 0x1.5d1bdbf5809cap-2, -0x1.7dc9c7c23801fp-56},
    {0x1.6a13cd1537290p-1, 0x1.62c82f2b9c796p-2, -0x1.090a0dd59fe35p-58},
};

// ln 2 to 42 bits, so that e * kLn2Hi is exact for every exponent, and the rest.
constexpr double kLn2Hi = 0x1.62e42fefa3800p-1, kLn2Lo = 0x1.ef35793c76730p-45;
constexpr double kInvLn10Hi = 0x1.bcb7b1526e50ep-2, kInvLn10Lo = 0x1.95355baaafad3p-57;  // 1 / ln 10
// ln(1 + r) - r + r^2/2 = r^3 (kL3 + r kL4 + ...) with Taylor's (-1)^(k+1)/k;
// |r| < 2^-7.5, so r^11/11 is below 2^-78 of r.
constexpr double kL3 = 0x1.5555555555555p-2, kL4 = -0.25, kL5 = 0x1.999999999999ap-3, kL6 = -0x1.5555555555555p-3,
                 kL7 = 0x1.2492492492492p-3, kL8 = -0.125, kL9 = 0x1.c71c71c71c71cp-4, kL10 = -0x1.999999999999ap-4;
constexpr std::uint64_t kSqrt2Mantissa = 0x6a09e667f3bcdull;  // the fraction bits of sqrt 2

// pi/2 in three parts of 33 bits, whose products with a quotient below
// 2^20 are exact, and a fourth of 53: 152 bits, enough that the closest
// approach of a double below 2^20 to a multiple of pi/2 keeps its precision.
constexpr double kPio2_1 = 0x1.921fb544p+0, kPio2_2 = 0x1.0b4611a6p-34, kPio2_3 = 0x1.3198a2ep-69,
                 kPio2_4 = 0x1.b839a252049c1p-104;
constexpr double kInvPio2 = 0x1.45f306dc9c883p-1;
constexpr double kPio2Hi = 0x1.921fb54442d18p+0, kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kPio4 = 0x1.921fb54442d18p-1;
constexpr double kCodyWaiteTop = 0x1p20;
constexpr double kSinTiny = 0x1p-26;  // below it x^3/6 is less than half an ulp of x

// The bits of 2/pi after the point, 64 to a word, for the reduction of huge
// arguments.
constexpr std::uint64_t kTwoOverPi[] = {
    0xa2f9836e4e441529ull, 0xfc2757d1f534ddc0ull, 0xdb6295993c439041ull, 0xfe5163abdebbc561ull, 0xb7246e3a424dd2e0ull,
    0x06492eea09d1921cull, 0xfe1deb1cb129a73eull, 0xe88235f52ebb4484ull, 0xe99c7026b45f7e41ull, 0x3991d639835339f4ull,
    0x9c845f8bbdf9283bull, 0x1ff897ffde05980full, 0xef2f118b5a0a6d1full, 0x6d367ecf27cb09b7ull, 0x4f463f669e5fea2dull,
    0x7527bac7ebe5f17bull, 0x3d0739f78a5292eaull, 0x6bfb5fb11f8d5d08ull, 0x56033046fc7b6babull, 0xf0cfbc209af4361dull,
    0xa9e391615ee61b08ull, 0x6599855f14a06840ull, 0x8dffd8804d732731ull, 0x06061556ca73a8c9ull};
constexpr int kTwoOverPiBits = int(sizeof kTwoOverPi / sizeof kTwoOverPi[0]) * 64;

// Taylor's (-1)^k / (2k + 1)! and (-1)^k / (2k)!; -1/6 in two parts.
constexpr double kS3Hi = -0x1.5555555555555p-3, kS3Lo = -0x1.5555555555555p-57, kS5 = 0x1.1111111111111p-7,
                 kS7 = -0x1.a01a01a01a01ap-13, kS9 = 0x1.71de3a556c734p-19, kS11 = -0x1.ae64567f544e4p-26,
                 kS13 = 0x1.6124613a86d09p-33, kS15 = -0x1.ae7f3e733b81fp-41, kS17 = 0x1.952c77030ad4ap-49;
constexpr double kC4 = 0x1.5555555555555p-5, kC6 = -0x1.6c16c16c16c17p-10, kC8 = 0x1.a01a01a01a01ap-16,
                 kC10 = -0x1.27e4fb7789f5cp-22, kC12 = 0x1.1eed8eff8d898p-29, kC14 = -0x1.93974a8c07c9dp-37,
                 kC16 = 0x1.ae7f3e733b81fp-45;

// a + b = s + e exactly.
inline void twoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// a * b = p + e exactly, by Dekker's splitting (no FMA).
inline void twoProduct(double a, double b, double& p, double& e) {
    constexpr double kSplit = 0x1p27 + 1.0;
    const double ca = a * kSplit, cb = b * kSplit;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    p = a * b;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// An argument as quadrant * pi/2 + hi + lo, |hi + lo| <= pi/4 or so.
struct SReduced {
    double hi, lo;
    int quadrant;
};

// 64 bits of 2/pi from bit index `from` on (index 0 is the first bit after
// the point; bits before it are 0).
inline std::uint64_t twoOverPiWord(int from) {
    constexpr int kWords = kTwoOverPiBits / 64;
    if (from < 0)
        return from <= -64 ? 0 : kTwoOverPi[0] >> -from;
    const int w = from / 64, shift = from % 64;
    const std::uint64_t high = w < kWords ? kTwoOverPi[w] << shift : 0;
    const std::uint64_t low = shift != 0 && w + 1 < kWords ? kTwoOverPi[w + 1] >> (64 - shift) : 0;
    return high | low;
}

// Payne and Hanek's reduction for ax >= 2^20: ax = m 2^e with an integer m,
// and only the bits of 2/pi that reach the last two integer bits and the
// fraction of ax * 2/pi enter. 192 bits of them leave the fraction well over 100
// bits, since no double comes closer than about 2^-61 to a multiple of pi/2.
SReduced reduceHuge(double ax) {
    const std::uint64_t b = bitsOf(ax);
    const std::uint64_t m = (b & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int e = int(b >> 52) - 1075;
    // Bits up to e - 2 give multiples of 4 and drop out.
    const int from = e - 2;
    const std::uint64_t w0 = twoOverPiWord(from), w1 = twoOverPiWord(from + 64), w2 = twoOverPiWord(from + 128);
    using U128 = unsigned __int128;
    const U128 p2 = U128(m) * w2;
    const U128 p1 = U128(m) * w1 + (p2 >> 64);
    const U128 p0 = U128(m) * w0 + (p1 >> 64);
    // m W mod 2^192 in three words, the point after the top two bits.
    std::uint64_t f[3] = {std::uint64_t(p0), std::uint64_t(p1), std::uint64_t(p2)};
    int quadrant = int(f[0] >> 62);
    f[0] <<= 2;  // the fraction alone, 190 bits
    f[0] |= f[1] >> 62;
    f[1] = (f[1] << 2) | (f[2] >> 62);
    f[2] <<= 2;
    bool negative = false;
    if (f[0] >> 63) {
        // Fraction at least 1/2: the next quadrant, less its complement.
        quadrant = (quadrant + 1) & 3;
        negative = true;
        f[2] = ~f[2] + 1;
        const std::uint64_t carry2 = f[2] == 0 ? 1 : 0;
        f[1] = ~f[1] + carry2;
        const std::uint64_t carry1 = (carry2 && f[1] == 0) ? 1 : 0;
        f[0] = ~f[0] + carry1;
    }
    int shift = 0;
    while (shift < 128 && f[0] == 0) {
        f[0] = f[1];
        f[1] = f[2];
        f[2] = 0;
        shift += 64;
    }
    if (f[0] == 0)
        return {0.0, 0.0, quadrant};
    int lead = 0;
    while (!(f[0] >> 63)) {
        ++lead;
        f[0] = (f[0] << 1) | (f[1] >> 63);
        f[1] = (f[1] << 1) | (f[2] >> 63);
        f[2] <<= 1;
    }
    shift += lead;
    // f[0] f[1] is the fraction 2^shift scaled into [1/2, 1) to 128 bits.
    const double scale = power2(-shift);
    const double fh = double(f[0] >> 11) * 0x1p-53 * scale;
    const double fl = double(((f[0] & 0x7ff) << 53) | (f[1] >> 11)) * 0x1p-117 * scale;
    double ph, pe;
    twoProduct(fh, kPio2Hi, ph, pe);
    const double tail = pe + (fh * kPio2Lo + fl * kPio2Hi);
    const double hi = ph + tail;
    const double lo = tail - (hi - ph);
    return negative ? SReduced{-hi, -lo, quadrant} : SReduced{hi, lo, quadrant};
}

// Cody and Waite's reduction for pi/4 < ax < 2^20.
inline SReduced reduce(double ax) {
    if (!(ax < kCodyWaiteTop))
        return reduceHuge(ax);
    const double t = ax * kInvPio2 + kShift;
    const int n = int(std::uint32_t(bitsOf(t)));
    const double nd = t - kShift;
    const double a = ax - nd * kPio2_1;  // exact
    double s, e, s2, e2;
    twoSum(a, -(nd * kPio2_2), s, e);
    twoSum(s, -(nd * kPio2_3), s2, e2);
    const double tail = (e + e2) - nd * kPio2_4;
    const double hi = s2 + tail;
    return {hi, tail - (hi - s2), n & 3};
}

// sin(h + l) for |h| <= pi/4 and l below half an ulp of h. h^3 / 6, up to
// a tenth of the result, is kept in two parts and added to h exactly, so
// that little more than the last addition rounds.
inline double sinKernel(double h, double l) {
    double zh, zl, vh, vl, th, tl, s, e;
    twoProduct(h, h, zh, zl);
    twoProduct(zh, h, vh, vl);
    vl = vl + zl * h;
    twoProduct(vh, kS3Hi, th, tl);
    tl = tl + (vh * kS3Lo + vl * kS3Hi);
    const double z2 = zh * zh, z4 = z2 * z2;
    const double rest = (vh * zh) * ((kS5 + zh * kS7) + z2 * (kS9 + zh * kS11) + z4 * ((kS13 + zh * kS15) + z2 * kS17));
    twoSum(h, th, s, e);
    return s + (e + (tl + (rest + l * (1.0 - 0.5 * zh))));
}

// cos(h + l) likewise; h^2 is kept exact in two parts, so that 1 - h^2/2
// rounds only once at the end.
inline double cosKernel(double h, double l) {
    double zh, zl;
    twoProduct(h, h, zh, zl);
    const double hz = 0.5 * zh;
    const double w = 1.0 - hz;
    const double e = (1.0 - w) - hz;
    const double z2 = zh * zh, z4 = z2 * z2;
    const double poly = ((kC4 + zh * kC6) + z2 * (kC8 + zh * kC10)) + z4 * ((kC12 + zh * kC14) + z2 * kC16);
    return w + (e + (z2 * poly - (0.5 * zl + h * l)));
}

inline double sinOf(const SReduced& r) {
    switch (r.quadrant) {
    case 0:
        return sinKernel(r.hi, r.lo);
    case 1:
        return cosKernel(r.hi, r.lo);
    case 2:
        return -sinKernel(r.hi, r.lo);
    default:
        return -cosKernel(r.hi, r.lo);
    }
}

inline double cosOf(const SReduced& r) {
    switch (r.quadrant) {
    case 0:
        return cosKernel(r.hi, r.lo);
    case 1:
        return -sinKernel(r.hi, r.lo);
    case 2:
        return -cosKernel(r.hi, r.lo);
    default:
        return sinKernel(r.hi, r.lo);
    }
}

// The eight-lane sine. Where the target has narrower vectors the compiler
// splits each operation, which rounds every lane alike.
namespace wide {

typedef double V __attribute__((vector_size(64)));
typedef long long I __attribute__((vector_size(64)));

// Lanes pass by reference: a vector in a register would mean a different
// calling convention for each target, and all of these are inlined anyway.
#define PELZO_LANE_FUNCTION inline __attribute__((always_inline))

PELZO_LANE_FUNCTION void splat(double d, V& v) {
    v = V{d, d, d, d, d, d, d, d};
}

PELZO_LANE_FUNCTION void select(const I& mask, const V& yes, const V& no, V& v) {
    v = V(((I)yes & mask) | ((I)no & ~mask));
}

PELZO_LANE_FUNCTION void twoSum(const V& a, const V& b, V& s, V& e) {
    s = a + b;
    const V bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

PELZO_LANE_FUNCTION void twoProduct(const V& a, const V& b, V& p, V& e) {
    V split;
    splat(0x1p27 + 1.0, split);
    const V ca = a * split, cb = b * split;
    const V ah = ca - (ca - a), al = a - ah;
    const V bh = cb - (cb - b), bl = b - bh;
    p = a * b;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

PELZO_LANE_FUNCTION void sinKernel(const V& h, const V& l, V& r) {
    V zh, zl, vh, vl, th, tl, s, e, s3;
    twoProduct(h, h, zh, zl);
    twoProduct(zh, h, vh, vl);
    vl = vl + zl * h;
    splat(kS3Hi, s3);
    twoProduct(vh, s3, th, tl);
    tl = tl + (vh * kS3Lo + vl * kS3Hi);
    const V z2 = zh * zh, z4 = z2 * z2;
    const V rest = (vh * zh) * ((kS5 + zh * kS7) + z2 * (kS9 + zh * kS11) + z4 * ((kS13 + zh * kS15) + z2 * kS17));
    twoSum(h, th, s, e);
    r = s + (e + (tl + (rest + l * (1.0 - 0.5 * zh))));
}

PELZO_LANE_FUNCTION void cosKernel(const V& h, const V& l, V& r) {
    V zh, zl;
    twoProduct(h, h, zh, zl);
    const V hz = 0.5 * zh;
    const V w = 1.0 - hz;
    const V e = (1.0 - w) - hz;
    const V z2 = zh * zh, z4 = z2 * z2;
    const V poly = ((kC4 + zh * kC6) + z2 * (kC8 + zh * kC10)) + z4 * ((kC12 + zh * kC14) + z2 * kC16);
    r = w + (e + (z2 * poly - (0.5 * zl + h * l)));
}

// The scalar function's branches as lane masks: below kSinTiny the argument
// itself; up to pi/4 the kernel of the argument; above, the kernel of the
// reduced absolute value by quadrant, its sign turned for a negative
// argument. Arguments of 2^20 and more, infinities and NaN go to the scalar
// function.
PELZO_LANE_FUNCTION void sinesBody(const double* in, double* out) {
    V x;
    __builtin_memcpy(&x, in, sizeof x);
    const V ax = (V)((I)x & 0x7fffffffffffffffLL);  // |x|; -0 and NaN are taken apart below
    const I reducible = (I)(ax < kCodyWaiteTop);
    bool all = true;
    for (int i = 0; i < kSineLanes; ++i)
        all = all && reducible[i];
    if (!all) {
        for (int i = 0; i < kSineLanes; ++i)
            out[i] = pelzo::sin(in[i]);
        return;
    }
    const V t = ax * kInvPio2 + kShift;
    const V nd = t - kShift;
    const V a = ax - nd * kPio2_1;
    V s, e, s2, e2;
    twoSum(a, -(nd * kPio2_2), s, e);
    twoSum(s, -(nd * kPio2_3), s2, e2);
    const V tail = (e + e2) - nd * kPio2_4;
    const V hi = s2 + tail;
    const V lo = tail - (hi - s2);

    const I small = (I)(ax <= kPio4);
    V h, l, zero, sine, cosine, v;
    splat(0.0, zero);
    select(small, x, hi, h);
    select(small, zero, lo, l);
    const I quadrant = (I)t & 3 & ~small;
    sinKernel(h, l, sine);
    cosKernel(h, l, cosine);
    select((I)((quadrant & 1) != 0), cosine, sine, v);
    select((I)((quadrant & 2) != 0), -v, v, v);
    select(~small & (I)(x < 0.0), -v, v, v);
    select((I)(ax < kSinTiny), x, v, v);
    __builtin_memcpy(out, &v, sizeof v);
}

#undef PELZO_LANE_FUNCTION

void sinesSse2(const double* in, double* out) {
    sinesBody(in, out);
}

__attribute__((target("avx2"))) void sinesAvx2(const double* in, double* out) {
    sinesBody(in, out);
}

__attribute__((target("avx512f"))) void sinesAvx512(const double* in, double* out) {
    sinesBody(in, out);
}

}  // namespace wide

// ln x for a positive finite x as hi + lo, to about 2^-66 of the result:
// x = 2^e m with m in [sqrt(1/2), sqrt 2), m c = 1 + r exactly with the
// table's c nearest 1/m, and ln x = e ln 2 - ln c + ln(1 + r). m = 1 + r
// near 1 (c = 1), so that x near 1 keeps its full relative precision.
void logParts(double x, double& hi, double& lo) {
    int e = 0;
    if (x < std::numeric_limits<double>::min()) {
        x *= 0x1p54;
        e = -54;
    }
    const std::uint64_t b = bitsOf(x);
    e += int(b >> 52) - 1023;
    const std::uint64_t fraction = b & ((std::uint64_t(1) << 52) - 1);
    std::uint64_t exponent = 1023;
    if (fraction >= kSqrt2Mantissa) {
        exponent = 1022;
        ++e;
    }
    const double m = fromBits((exponent << 52) | fraction);
    const double t = (m - 1.0) * 128.0 + kShift;  // m - 1 and the product are exact
    const int j = int(std::uint32_t(bitsOf(t)));
    const SLogStep& step = kLogSteps[j - kLogFirst];
    double p, pe, rh, rl;
    twoProduct(m, step.inverse, p, pe);
    twoSum(p - 1.0, pe, rh, rl);  // p - 1 is exact
    double sh, sl;
    twoProduct(rh, rh, sh, sl);
    const double r2 = sh * sh;
    const double poly = ((kL3 + rh * kL4) + sh * (kL5 + rh * kL6)) + r2 * ((kL7 + rh * kL8) + sh * (kL9 + rh * kL10));
    const double cube = (rh * sh) * poly;
    // ln(1 + r) = rh - sh/2 + the rest; sh/2 is exact.
    double s, se;
    twoSum(rh, -0.5 * sh, s, se);
    const double rest = se + ((rl * ((1.0 - rh) + sh) - 0.5 * sl) + cube);
    const double ed = double(e);
    double a, ae, u, ue;
    twoSum(ed * kLn2Hi, step.hi, a, ae);
    twoSum(a, s, u, ue);
    const double tail = (ae + ue) + ((ed * kLn2Lo + step.lo) + rest);
    hi = u + tail;
    lo = tail - (hi - u);
}

// True, with the result, for NaN, x <= 0 and inf: NaN for NaN and below 0,
// -inf for ±0, inf for inf.
inline bool logSpecial(double x, double& result) {
    if (x != x) {
        result = x + x;
        return true;
    }
    if (x < 0) {
        result = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (x == 0) {
        result = -kInf;
        return true;
    }
    if (x == kInf) {
        result = kInf;
        return true;
    }
    return false;
}

}  // namespace

double exp(double x) {
    if (x != x)
        return x + x;
    if (x > kExpMax)
        return kInf;
    if (x < kExpMin)
        return 0.0;
    const double t = x * kExpInv + kShift;
    const int n = int(std::uint32_t(bitsOf(t)));
    const double nd = t - kShift;
    const double hi = x - nd * kExpLn2Hi;  // exact
    const double r = hi - nd * kExpLn2Lo;
    const double r2 = r * r;
    const double q = r2 * ((kE2 + r * kE3) + r2 * ((kE4 + r * kE5) + r2 * kE6));
    const double p = r + q;
    const SExpStep& s = kExpSteps[n & 63];
    return scaled(s.hi + (s.hi * p + s.lo), (n - (n & 63)) / 64);
}

double sin(double x) {
    const double ax = x < 0 ? -x : x;
    if (!(ax <= std::numeric_limits<double>::max()))
        return x - x;
    if (ax < kSinTiny)
        return x;
    if (ax <= kPio4)
        return sinKernel(x, 0.0);
    const double s = sinOf(reduce(ax));
    return x < 0 ? -s : s;
}

double cos(double x) {
    const double ax = x < 0 ? -x : x;
    if (!(ax <= std::numeric_limits<double>::max()))
        return x - x;
    if (ax < 0x1p-27)  // x^2/2 is below half an ulp of 1
        return 1.0;
    if (ax <= kPio4)
        return cosKernel(ax, 0.0);
    return cosOf(reduce(ax));
}

void sinCos(double x, double& s, double& c) {
    const double ax = x < 0 ? -x : x;
    if (!(ax <= std::numeric_limits<double>::max())) {
        s = c = x - x;
        return;
    }
    if (ax <= kPio4) {
        s = sin(x);
        c = cos(x);
        return;
    }
    const SReduced r = reduce(ax);
    const double v = sinOf(r);
    s = x < 0 ? -v : v;
    c = cosOf(r);
}

double log(double x) {
    double result;
    if (logSpecial(x, result))
        return result;
    double hi, lo;
    logParts(x, hi, lo);
    return hi + lo;
}

double log10(double x) {
    double result;
    if (logSpecial(x, result))
        return result;
    double hi, lo;
    logParts(x, hi, lo);
    double p, pe;
    twoProduct(hi, kInvLn10Hi, p, pe);
    return p + (pe + (hi * kInvLn10Lo + lo * kInvLn10Hi));
}

FSines sinesFor(simd::EPath path) {
    switch (path) {
    case simd::EPath::kAvx512:
        return &wide::sinesAvx512;
    case simd::EPath::kAvx2:
        return &wide::sinesAvx2;
    case simd::EPath::kSse2:
        break;
    }
    return &wide::sinesSse2;
}

}  // namespace pelzo
