#pragma once

#include <android-base/properties.h>

#include <string>

namespace bluetooth_hal::channel_sounding {

// Sets one "bluetooth.vendor.cs." property of this process.
inline void SetCs(const std::string& name, const std::string& value) {
  android::base::SetProperty("bluetooth.vendor.cs." + name, value);
}

// Empties every estimator property, so that each test starts from the
// defaults even when the whole binary runs in one process.
inline void ClearCsProperties() {
  for (const char* name :
       {"change_algo_config", "algo_type", "selected_ap", "use_autocorr", "apply_windowing",
        "use_pre_combining", "use_post_combining", "use_temporal_combining", "autocorr_K",
        "use_distance_filtering", "use_cir_filtering", "ranging_algorithm_fft_size",
        "ranging_algorithm_noise_est_interval", "ranging_algorithm_shift_distance",
        "ranging_algorithm_threshold_zp_ifft", "ranging_algorithm_threshold_matrix_pencil_svd",
        "ranging_algorithm_music_size", "ranging_algorithm_threshold_music_svd",
        "ranging_algorithm_threshold_music_peak", "data_cleaning_buffer_max_size",
        "data_cleaning_temporal_weight", "result_filtering_buffer_max_size",
        "result_filtering_temporal_weight", "result_filtering_cir_max_range",
        "result_filtering_cir_step_size", "result_filtering_cir_std"}) {
    SetCs(name, "");
  }
}

}  // namespace bluetooth_hal::channel_sounding
