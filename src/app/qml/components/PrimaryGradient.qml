import QtQuick
import Corvane

// The primary gradient of the current theme, left to right: `gradient: PrimaryGradient {}`.
Gradient {
    orientation: Gradient.Horizontal
    GradientStop { position: 0; color: AppColors.primaryBegin }
    GradientStop { position: 1; color: AppColors.primaryEnd }
}
