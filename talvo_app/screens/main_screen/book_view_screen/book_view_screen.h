#pragma once

// The details page of a server book: cover, module, name, author line, availability, the
// description, the reader's study tools, and the price with the add-to-cart button. Adding
// puts the book into the app-wide cart and offers the cart page of the shell.

#include "models/books.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;

namespace talvo {

class TalvoButton;
class BookDescriptionView;

class BookDetailsContent : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    Books book;
    QString heroTag;
    int cartCount = 0;
    std::function<void()> onBack, onCart;
    std::function<void()> onAdd;  // empty while adding: the add button is disabled
    QString moduleName;
    QString subjectName;
  };

  explicit BookDetailsContent(Fields fields, QWidget* parent = nullptr);

  void setCartCount(int count);
  void setOnAdd(std::function<void()> onAdd);
  const Fields& fields() const { return fields_; }
  TalvoButton* addButton() const { return add_; }
  QString badgeText() const;
  bool sideBySide() const { return sideBySide_; }
  bool purchaseStacked() const { return purchaseStacked_; }
  // The width the cover and the information share.
  int availableWidth() const { return available_; }
  // Null when the description is blank.
  BookDescriptionView* description() const { return description_; }
  // Null without an author line.
  QWidget* authorLine() const { return author_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();

  Fields fields_;
  QWidget* column_ = nullptr;
  QWidget* bar_ = nullptr;
  QBoxLayout* split_ = nullptr;
  QBoxLayout* purchase_ = nullptr;
  TalvoButton* add_ = nullptr;
  QLabel* badge_ = nullptr;
  BookDescriptionView* description_ = nullptr;
  QWidget* author_ = nullptr;
  bool sideBySide_ = false;
  bool purchaseStacked_ = false;
  int available_ = 0;
};

// The sheet shown after adding: closes with true for the cart, false to keep browsing.
class BookAddedSheet : public QWidget {
  Q_OBJECT

 public:
  explicit BookAddedSheet(const Books& book, QWidget* parent = nullptr);
};

class BookViewScreen : public QWidget {
  Q_OBJECT

 public:
  BookViewScreen(QString heroTag, Books book, QString moduleName, QString subjectName,
                 QWidget* parent = nullptr);
  ~BookViewScreen() override;

  BookDetailsContent* content() const { return content_; }
  bool adding() const { return adding_; }

  QCoro::Task<void> _addToCart();
  void _goToCart();

 private:
  void refresh();

  Books book_;
  BookDetailsContent* content_ = nullptr;
  bool adding_ = false;
  Subscription cart_;
  Mounted mounted_;
};

// The number the cart badge shows: every line's quantity added up.
int cartQuantityTotal();

}  // namespace talvo
