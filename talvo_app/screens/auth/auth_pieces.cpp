#include "screens/auth/auth_pieces.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {

QString authText(const QString& key) { return talvoUiText(key); }

void authTransparentScroll(QScrollArea* scroll, QWidget* content) {
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  // setWidget turns the content's own fill on; the page paints the background.
  content->setAutoFillBackground(false);
}

TalvoTextStyle authTitleStyle(const QWidget* context) {
  return talvoStyle(26, 600,
                    talvoByBrightness(context, TalvoColors::brand, TalvoColors::brandDarkText));
}

TalvoTextStyle authBodyStyle(const QWidget* context, qreal size) {
  return talvoStyle(size, 400, talvoMutedText(context));
}

QWidget* authHeading(const QString& title, const QString& subtitle, const QWidget* context) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* titleText = new TalvoText(title, authTitleStyle(context), box, Qt::AlignHCenter);
  titleText->setObjectName(QStringLiteral("auth-title"));
  column->addWidget(titleText);
  if (!subtitle.isEmpty()) {
    auto* sub = new TalvoText(subtitle, authBodyStyle(context, 15), box, Qt::AlignHCenter);
    sub->setObjectName(QStringLiteral("auth-subtitle"));
    column->addWidget(sub);
  }
  return box;
}

}  // namespace talvo
