// wsprintfA: the Win32 subset of printf-style formatting into a buffer of at most 1024 characters.
