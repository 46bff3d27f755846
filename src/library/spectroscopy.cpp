// spectroscopy: Beer-Lambert, absorbance and transmittance, wavelength and
// wavenumber, photon energy, Raman and Stokes shifts and spectrometer
// figures. Each step rounds once, in the order written. Decimal logarithms
// use the runtime's ln 10; 1.9878e-25 is h*c as 6.626e-34 * 3.0e8. A zero
// wavelength, wavenumber or width gives an infinite reciprocal
// (non_finite_result); a ratio of two amounts with a zero denominator is
// refused.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::spectroscopy {

using argument_checks::over_nonzero;

// The concentration by the Beer-Lambert law, c = A / (epsilon l), from the absorbance, the path
// length and the molar absorptivity. A zero denominator is refused.
// Returns: the concentration (mol/L for L/(mol cm) and cm).
double beer_lambert_concentration(double absorbance, double path, double absorptivity) {
  return over_nonzero("absorptivity * path", absorbance, absorptivity * path);
}

// The absorbance A = -log10(T / 100) from a percent transmittance. A transmittance of 0 absorbs
// everything: the absorbance is infinite (non_finite_result); a negative one is refused.
// Returns: the absorbance (dimensionless).
//
// A ratio that rounds to 0 gives +inf (ln 0 = -inf over a negative divisor).
double absorbance_from_transmittance(double percent) {
  if (percent < 0) fail("percent must not be negative, got " + num::format_float64(percent));
  return rt::ln(percent / 100) / -rt::kLn10;
}

// The percent transmittance 100 * 10^(-A) from an absorbance.
// Returns: T in percent.
double transmittance_from_absorbance(double absorbance) { return rt::exp(absorbance * -rt::kLn10) * 100; }

// Converts a wavelength in micrometres to a wavenumber, 10^4 / lambda. A zero wavelength gives an
// infinite wavenumber (non_finite_result).
// Returns: the wavenumber in cm^-1.
double wavenumber_from_wavelength(double micrometres) { return 10000 / micrometres; }

// Converts a wavenumber in cm^-1 to a wavelength, 10^4 / nu. A zero wavenumber gives an infinite
// wavelength (non_finite_result).
// Returns: the wavelength in micrometres.
double wavelength_from_wavenumber(double per_cm) { return 10000 / per_cm; }

// The photon energy h c / lambda with h c = 1.9878e-25 J m (6.626e-34 * 3.0e8), wavelength in
// metres. A zero wavelength gives an infinite energy (non_finite_result).
// Returns: the energy in joules.
double energy_from_wavelength(double metres) { return 1.9878e-25 / metres; }

// The Raman shift 10^7 (1 / lambda_excitation - 1 / lambda_scattered), both wavelengths in
// nanometres (positive for Stokes lines). A zero wavelength gives an infinite reciprocal and
// answers non_finite_result.
// Returns: the shift in cm^-1.
double raman_shift(double excitation_nm, double scattered_nm) {
  return (1 / excitation_nm - 1 / scattered_nm) * 10000000;
}

// The Stokes shift, emission maximum - absorption maximum.
// Returns: the shift, in the inputs' unit (nm).
double stokes_shift(double absorption, double emission) { return emission - absorption; }

// The fluorescence quantum yield, photons emitted / photons absorbed. A zero denominator is refused.
// Returns: the yield as a fraction.
double fluorescence_quantum_yield(double emitted, double absorbed) {
  return over_nonzero("photons absorbed", emitted, absorbed);
}

// The resolving power of a spectrometer, lambda / delta lambda. A zero delta resolves without limit
// (non_finite_result).
// Returns: R (dimensionless).
double resolution_spectrometer(double wavelength, double delta) { return wavelength / delta; }

// The signal-to-noise ratio after co-adding scans, single-scan SNR * sqrt(scans). A negative scan
// count fails with non_finite_result.
// Returns: the co-added SNR.
double snr_coadd(double single_scan, double scans) { return std::sqrt(scans) * single_scan; }

// The spectral bandwidth, which is the given width itself (for example the full width at half
// maximum). A negative width is refused.
// Returns: width unchanged.
double spectral_bandwidth(double width) {
  argument_checks::require_non_negative("width", width);
  return width;
}

const Module& module() {
  static const Module m{"spectroscopy",
                        {
                            fn("beer_lambert_concentration", &beer_lambert_concentration),
                            fn("absorbance_from_transmittance", &absorbance_from_transmittance),
                            fn("transmittance_from_absorbance", &transmittance_from_absorbance),
                            fn("wavenumber_from_wavelength", &wavenumber_from_wavelength),
                            fn("wavelength_from_wavenumber", &wavelength_from_wavenumber),
                            fn("energy_from_wavelength", &energy_from_wavelength),
                            fn("raman_shift", &raman_shift),
                            fn("stokes_shift", &stokes_shift),
                            fn("fluorescence_quantum_yield", &fluorescence_quantum_yield),
                            fn("resolution_spectrometer", &resolution_spectrometer),
                            fn("snr_coadd", &snr_coadd),
                            fn("spectral_bandwidth", &spectral_bandwidth),
                        }};
  return m;
}

}  // namespace vorn::lib::spectroscopy
