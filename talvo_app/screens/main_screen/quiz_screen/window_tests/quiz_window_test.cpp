int quizWindowPlaceholder = 0;
